/*
 * Builds the panel's widgets once and then keeps them in step with the DaemonManager: its signals
 * run update methods that read the current values back and refill, show or hide lines. The widgets
 * and the last drawn header icon and colour live in Lines. Lines that come and go change the
 * height, so updates run by signals end in scheduleFit, which queues one fitHeight, while layout
 * requests and style changes call fitHeight directly. build must run before applyStyles and the
 * updates, which use its widgets unchecked. The command lines come from the PanelCommands table
 * and run through PanelActions.
 */
#include "ui/MenuBarView.h"

#include "core/DaemonManager.h"
#include "core/ProductName.h"
#include "models/ConnectionCommands.h"
#include "models/PanelCommands.h"
#include "models/StatusText.h"
#include "ui/AuthKeyWindow.h"
#include "ui/DetailValue.h"
#include "ui/DevicesSubmenu.h"
#include "ui/Divider.h"
#include "ui/ErrorLine.h"
#include "ui/IconResolver.h"
#include "ui/MenuButton.h"
#include "ui/PanelActions.h"
#include "ui/PlainText.h"
#include "ui/ProfilePickerRow.h"
#include "ui/TextStyles.h"
#include "update/UpdateService.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>

using Style = TextStyles::Style;

// The widget pointers do not own: Qt deletes the widgets through their parents. They are null
// until build fills them.
struct MenuBarView::Lines
{
    QLabel* headerIcon = nullptr;
    QLabel* title = nullptr;
    DetailValue* status = nullptr;
    ErrorLine* statusProblem = nullptr;
    MenuButton* downloadClient = nullptr;
    QWidget* details = nullptr;
    QLabel* ipLabel = nullptr;
    DetailValue* ipAddress = nullptr;
    QLabel* hostnameLabel = nullptr;
    DetailValue* hostname = nullptr;
    Divider* detailsDivider = nullptr;
    DevicesSubmenu* devices = nullptr;
    Divider* devicesDivider = nullptr;
    ErrorLine* error = nullptr;
    Divider* errorDivider = nullptr;
    // One line per command of the table, in its order; pickers also as pickers.
    struct Command
    {
        // Kept by address, so the entries of PanelCommands::all() must outlive the view.
        const PanelCommands::Command* command;
        MenuLine* line;
        // Null for a plain command, otherwise the same widget as line.
        ProfilePickerRow* picker;
    };
    QList<Command> commands;

    // What the header was last drawn with, so that updateHeader redraws only on a change.
    QString headerIconName;
    QColor headerColor;
    // Null until setUpdateService is called; the download button then opens the default page.
    const UpdateService* updateService = nullptr;
};

namespace {

QColor colorOf(DaemonManager::HeaderColor color, const QPalette& palette)
{
    // Secondary shares the final return, which also covers a value outside the enum. With no
    // default label, a compiler can warn when a new colour is not handled.
    switch (color) {
    case DaemonManager::HeaderColor::Green:
        return TextStyles::green(palette);
    case DaemonManager::HeaderColor::Orange:
        return TextStyles::orange(palette);
    case DaemonManager::HeaderColor::Secondary:
        break;
    }
    return TextStyles::secondary(palette);
}

// Compared first: hiding or showing a widget redoes the layout around it.
void setShown(QWidget* widget, bool shown)
{
    // isHidden tells the widget's own state. isVisible would be false for every line while the
    // panel is closed, so it could not tell which lines are meant to show.
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

QLabel* label(QWidget* parent, const char* name)
{
    auto* result = new QLabel(parent);
    result->setObjectName(QLatin1String(name));
    return result;
}

} // namespace

MenuBarView::MenuBarView(DaemonManager* daemon, QWidget* parent)
    : ArrowKeyFocus(parent), m_daemon(daemon), m_actions(new PanelActions(daemon, this)),
      m_lines(std::make_unique<Lines>())
{
    setFixedWidth(panelWidth);
    build();
    applyStyles();

    DaemonManager* d = m_daemon;
    // The header, the details and the choice of commands all depend on the connection, so the
    // status and connection signals refresh the three together.
    const auto all = [this] {
        updateHeader();
        updateDetails();
        updateCommands();
    };
    // Makes a slot from one update method: it runs the method on this view, then asks for a fit.
    const auto then = [this](auto update) {
        return [this, update] {
            (this->*update)();
            scheduleFit();
        };
    };
    connect(d, &DaemonManager::statusChanged, this, [this, all] {
        all();
        scheduleFit();
    });
    connect(d, &DaemonManager::isConnectedChanged, this, [this, all] {
        all();
        scheduleFit();
    });
    connect(d, &DaemonManager::ipAddressChanged, this, then(&MenuBarView::updateDetails));
    connect(d, &DaemonManager::hostnameChanged, this, then(&MenuBarView::updateDetails));
    connect(d, &DaemonManager::devicesChanged, this, then(&MenuBarView::updateDevices));
    connect(d, &DaemonManager::errorMessageChanged, this, then(&MenuBarView::updateError));
    connect(d, &DaemonManager::statusProblemChanged, this, then(&MenuBarView::updateStatusProblem));
    connect(d, &DaemonManager::backendStateChanged, this, then(&MenuBarView::updateCommands));
    connect(d, &DaemonManager::profilesChanged, this, then(&MenuBarView::updateCommands));
    connect(d, &DaemonManager::daemonInstalledChanged, this, then(&MenuBarView::updateCommands));

    // The first fill, from what the manager holds already. updateDetails is not named because
    // updateDevices ends with it. The fit is called directly, so the height is right before the
    // constructor returns.
    updateHeader();
    updateStatusProblem();
    updateDevices();
    updateError();
    updateCommands();
    fitHeight();
}

// Defined here because unique_ptr can delete Lines only where the struct is complete.
MenuBarView::~MenuBarView() = default;

void MenuBarView::setUpdateService(const UpdateService* service)
{
    m_actions->setUpdateService(service);
    m_lines->updateService = service;
}

void MenuBarView::openDevicesPopover()
{
    // The line is hidden while disconnected or without devices, and the call then does nothing.
    if (!m_lines->devices->isHidden())
        m_lines->devices->setPopoverPresented(true);
}

// Adds the lines from top to bottom in the order they are displayed. Which of them show is left to
// the update methods.
void MenuBarView::build()
{
    Lines& l = *m_lines;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 16, 12);
    headerLayout->setSpacing(8);
    l.headerIcon = label(header, "headerIcon");
    l.headerIcon->setAlignment(Qt::AlignCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    l.title = label(header, "title");
    l.title->setText(productName);
    // The daemon's own state when it is none the panel knows: its text, on one line.
    l.status = new DetailValue(header);
    l.status->setObjectName(QStringLiteral("status"));
    titles->addWidget(l.title);
    titles->addWidget(l.status);
    headerLayout->addWidget(l.headerIcon);
    // The stretch gives the titles all the width that the icon leaves.
    headerLayout->addLayout(titles, 1);
    layout->addWidget(header);
    // Why the status could not be read: under the header, which then shows "Stopped".
    l.statusProblem = new ErrorLine(this);
    l.statusProblem->setObjectName(QStringLiteral("statusProblem"));
    l.statusProblem->setContentsMargins(16, 0, 16, 10);
    layout->addWidget(l.statusProblem);
    // Where the client is missing, the way to get it: the page the update dialog opens.
    l.downloadClient = new MenuButton(
        tr("Open the Download Page"), QStringLiteral("arrow.down.circle"),
        [this] {
            // Read at the click, since the service is set only after the view has been built.
            const UpdateService* service = m_lines->updateService;
            QDesktopServices::openUrl(service ? service->downloadPageURL()
                                              : UpdateService::defaultDownloadPageURL());
        },
        this);
    l.downloadClient->setObjectName(QStringLiteral("downloadClient"));
    layout->addWidget(l.downloadClient);
    layout->addWidget(new Divider(0, this));

    l.details = new QWidget(this);
    l.details->setObjectName(QStringLiteral("details"));
    auto* detailsLayout = new QVBoxLayout(l.details);
    detailsLayout->setContentsMargins(16, 10, 16, 10);
    detailsLayout->setSpacing(6);
    // Adds one caption and value row. Both widgets go back through the references, which sets the
    // pointers in Lines that the later code uses.
    const auto addRow = [&](QLabel*& name, DetailValue*& value, const QString& text,
                            const char* valueName) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        name = label(l.details, "");
        name->setText(text);
        value = new DetailValue(l.details);
        value->setObjectName(QLatin1String(valueName));
        value->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        row->addWidget(name);
        // Takes up the spare width, which pushes the caption and the value to opposite edges.
        row->addStretch(1);
        row->addWidget(value);
        detailsLayout->addLayout(row);
    };
    addRow(l.ipLabel, l.ipAddress, tr("IP Address"), "ipAddress");
    addRow(l.hostnameLabel, l.hostname, tr("Hostname"), "hostname");
    l.ipAddress->setSelectable(true);
    l.hostname->setFocusable(true);
    // The visible captions are separate labels, so each value carries its caption's text as its
    // own name for screen readers.
    l.ipAddress->setAccessibleName(tr("IP Address"));
    l.hostname->setAccessibleName(tr("Hostname"));
    layout->addWidget(l.details);
    l.detailsDivider = new Divider(0, this);
    layout->addWidget(l.detailsDivider);

    l.devices = new DevicesSubmenu(this);
    l.devices->setObjectName(QStringLiteral("devices"));
    layout->addWidget(l.devices);
    l.devicesDivider = new Divider(0, this);
    layout->addWidget(l.devicesDivider);

    l.error = new ErrorLine(this);
    l.error->setObjectName(QStringLiteral("error"));
    l.error->setContentsMargins(16, 8, 16, 8);
    l.error->setAccessibleName(tr("Error"));
    layout->addWidget(l.error);
    l.errorDivider = new Divider(0, this);
    layout->addWidget(l.errorDivider);

    layout->addWidget(buildCommands());
}

// The lines of the command table, in its order, with a divider below the connection group.
QWidget* MenuBarView::buildCommands()
{
    Lines& l = *m_lines;
    auto* commands = new QWidget(this);
    commands->setObjectName(QStringLiteral("commands"));
    auto* commandsLayout = new QVBoxLayout(commands);
    commandsLayout->setContentsMargins(0, 4, 0, 4);
    commandsLayout->setSpacing(2);
    PanelActions* actions = m_actions;
    const auto remove = [actions](const NetworkProfile& p) { actions->removeProfile(p.id); };
    // The section of the previous command, empty before the first one, so that no divider can come
    // above the first line.
    std::optional<PanelCommands::Section> section;
    for (const PanelCommands::Command& command : PanelCommands::all()) {
        // True where the table leaves the Connection section: for Connection, Connection, then
        // another section, one divider goes in before the third line. An empty optional compares
        // unequal, so *section is read only when it holds a value.
        if (section == PanelCommands::Section::Connection && command.section != *section)
            commandsLayout->addWidget(new Divider(4, commands));
        section = command.section;
        // A non-null profiles marks a picker. Its title depends on the current profiles, so it
        // starts empty and updateCommands sets it; a plain command gets its title once, here.
        const QString title = command.profiles ? QString() : PanelCommands::title(command, {});
        const QString icon = QLatin1String(command.symbol);
        // The callbacks run long after this loop, so they capture the id by value.
        const PanelCommands::Id id = command.id;
        MenuLine* line = nullptr;
        ProfilePickerRow* picker = nullptr;
        if (command.profiles) {
            // The same command id serves every entry of the picker, and the chosen profile's id
            // goes along as the argument.
            const auto choose = [actions, id](const NetworkProfile& p) { actions->run(id, p.id); };
            line = picker = new ProfilePickerRow(title, icon, {}, command.marksCurrent, choose,
                                                 remove, commands);
        } else {
            line = new MenuButton(
                title, icon, [actions, id] { actions->run(id); }, commands);
        }
        line->setObjectName(QLatin1String(command.name));
        commandsLayout->addWidget(line);
        l.commands.append({&command, line, picker});
    }
    return commands;
}

// Sets the fonts and the colours that depend on the palette alone. The status text's colour
// follows the daemon's state, so updateHeader must run after this, as it does in the constructor
// and in changeEvent.
void MenuBarView::applyStyles()
{
    Lines& l = *m_lines;
    const QPalette& pal = palette();
    const QColor dim = TextStyles::secondary(pal);
    TextStyles::apply(l.title, Style::Headline);
    TextStyles::apply(l.status, Style::Caption);
    for (QLabel* name : {l.ipLabel, l.hostnameLabel}) {
        TextStyles::apply(name, Style::Caption);
        TextStyles::applyColor(name, dim);
    }
    for (DetailValue* value : {l.ipAddress, l.hostname})
        value->setFont(TextStyles::monospaced(font(), Style::Caption));
    TextStyles::apply(l.error, Style::Caption);
    TextStyles::applyColor(l.error, TextStyles::red(pal));
    // A warning, not an error of the user's own doing.
    TextStyles::apply(l.statusProblem, Style::Caption);
    TextStyles::applyColor(l.statusProblem, TextStyles::orange(pal));
    // Forces the header to repaint its colours from the new palette.
    l.headerColor = QColor();
    l.headerIconName.clear();
}

void MenuBarView::updateHeader()
{
    Lines& l = *m_lines;
    const QString icon =
        m_daemon->isConnected() ? QStringLiteral("network") : QStringLiteral("network.slash");
    const QColor color = colorOf(m_daemon->headerColor(), palette());
    // Symbol and colour are both part of the pixmap, so a change of either one redraws it.
    if (icon != l.headerIconName || color != l.headerColor) {
        // The icon is a square as high as one line of Title2 text, so it grows with the font.
        const int size = QFontMetrics(TextStyles::font(font(), Style::Title2)).height();
        l.headerIcon->setPixmap(IconResolver::pixmap(icon, size, color, devicePixelRatioF()));
        l.headerIcon->setFixedSize(size, size);
        // Keeps the symbol's name on the label, as the pixmap cannot tell which symbol it shows.
        l.headerIcon->setProperty("symbol", icon);
        if (color != l.headerColor)
            TextStyles::applyColor(l.status, color);
        l.headerIconName = icon;
        l.headerColor = color;
    }
    const QString state = StatusText::shown(*m_daemon);
    l.status->setValue(state);
    // What the panel's window tells a screen reader as it opens, with its name.
    if (accessibleDescription() != state) {
        setAccessibleDescription(state);
        // The enclosing window is a different object, so changing this view's description does not
        // announce anything for it; it gets an event of its own.
        if (window() != this) {
            QAccessibleEvent renamed(window(), QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
    }
}

void MenuBarView::updateStatusProblem()
{
    Lines& l = *m_lines;
    const std::optional<StatusProblem>& problem = m_daemon->statusProblem();
    // When the problem is gone, the old texts stay in the line, which is hidden below, until the
    // next problem replaces them.
    if (problem) {
        const QString hint = StatusText::problemLine(*problem);
        PlainText::setText(l.statusProblem, hint);
        // An empty client text gives an empty tip, which clears one left by an earlier problem.
        const QString tip =
            problem->clientText.isEmpty() ? QString() : PlainText::toolTip(problem->clientText);
        if (l.statusProblem->toolTip() != tip)
            l.statusProblem->setToolTip(tip);
        l.statusProblem->setAccessibleName(hint);
        l.statusProblem->setAccessibleDescription(problem->clientText);
    }
    setShown(l.statusProblem, problem.has_value());
    // Of all the problems, only a missing client offers the download; any other kind shows its
    // text without the button.
    setShown(l.downloadClient, problem && problem->kind == StatusProblem::Kind::ClientMissing);
    // The error line leaves to this one what it says already.
    updateError();
}

void MenuBarView::updateDevices()
{
    // The one hand-over of a list per status: a diff over every device. It follows even while
    // the line is hidden, so the line shows the right count when it returns.
    m_lines->devices->setDevices(m_daemon->devices());
    // The Devices line depends on whether the list is empty, so its visibility is worked out again
    // after each change of the list.
    updateDetails();
}

void MenuBarView::updateDetails()
{
    Lines& l = *m_lines;
    const bool connected = m_daemon->isConnected();
    // Being connected with an empty list shows the address and hostname but no Devices line.
    const bool hasDevices = connected && !m_daemon->devices().isEmpty();
    // Set even while the rows are hidden, so they are current when they appear.
    l.ipAddress->setValue(m_daemon->ipAddress());
    l.hostname->setValue(m_daemon->hostname());
    setShown(l.details, connected);
    setShown(l.detailsDivider, connected);
    setShown(l.devices, hasDevices);
    setShown(l.devicesDivider, hasDevices);
}

void MenuBarView::updateError()
{
    Lines& l = *m_lines;
    const std::optional<QString>& message = m_daemon->errorMessage();
    const std::optional<StatusProblem>& problem = m_daemon->statusProblem();
    // The line gives way only when the message and the status problem both say that the client is
    // missing. A different error beside that problem still shows, and so does a missing-client
    // message when the problem is of another kind or absent.
    const bool clientMissing = message && StatusText::isClientMissing(*message);
    const bool shown =
        message.has_value() &&
        !(clientMissing && problem && problem->kind == StatusProblem::Kind::ClientMissing);
    if (message) {
        const QString text = StatusText::errorShown(*message);
        if (l.error->text() != text) {
            PlainText::setText(l.error, text);
            // The line's accessible name is "Error"; the message itself is its description.
            l.error->setAccessibleDescription(text);
            // The runner's own words, with the path it tried, for whoever looks closer.
            l.error->setToolTip(clientMissing ? PlainText::toolTip(*message) : QString());
        }
    }
    setShown(l.error, shown);
    setShown(l.errorDivider, shown);
}

void MenuBarView::updateCommands()
{
    Lines& l = *m_lines;
    // One choice is made from the current state and used for all lines, so they cannot disagree
    // with each other.
    const ConnectionCommands commands =
        ConnectionCommands::choose(m_daemon->isConnected(), m_daemon->backendState(),
                                   m_daemon->daemonInstalled(), m_daemon->profiles());
    for (const Lines::Command& c : l.commands) {
        if (c.picker) {
            // profiles is a pointer to a member of ConnectionCommands, so this picks the list that
            // belongs to this picker's command.
            c.picker->setProfiles(commands.*c.command->profiles);
            // "Connect (3)": the count is data, the parentheses part of the label.
            c.picker->setTitle(PanelCommands::title(*c.command, commands));
        }
        setShown(c.line, c.command->shown(commands));
    }
}

void MenuBarView::scheduleFit()
{
    // One fit after all the notifications of a refresh, so an open panel resizes once.
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;
    // Queued, so it runs once control is back in the event loop. If statusChanged, devicesChanged
    // and errorMessageChanged arrive in a row, the first queues the call and the other two find
    // the flag set.
    QMetaObject::invokeMethod(this, &MenuBarView::fitHeight, Qt::QueuedConnection);
}

void MenuBarView::fitHeight()
{
    // Cleared before measuring, so a change that arrives during the fit can queue another.
    m_fitScheduled = false;
    // While the panel is hidden Qt posts one layout request and no more until the layout is
    // activated again, and a nested line's size stays cached: activate the nested layouts
    // first, so the lines' sizes are current, and ours last, so the next change posts again.
    // No invalidate() here: it posts a layout request, which would call this again.
    const QList<QWidget*> lines = findChildren<QWidget*>();
    // findChildren lists a parent before its descendants, so walking backwards activates inner
    // layouts before the ones around them.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        // Children that are windows of their own take no room in the panel, so they are left out.
        if (!(*it)->isWindow() && (*it)->layout())
            (*it)->layout()->activate();
    }
    QLayout* layout = this->layout();
    // Wrapping lines make the height depend on the width, so the layout is asked for its height at
    // exactly panelWidth, 300. The plain size hint serves when no line wraps.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(panelWidth)
                                                   : layout->totalSizeHint().height();
    if (height != this->height())
        setFixedHeight(height);
    layout->activate();
}

QSize MenuBarView::sizeHint() const
{
    // The height is the one fitHeight last fixed, so a container asking for the hint gets the
    // fitted size.
    return {panelWidth, height()};
}

bool MenuBarView::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    // Lines that appear or vanish, or a longer error, end here once their layouts have settled.
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    // The fit is an addition: the base class's answer is returned unchanged.
    return result;
}

void MenuBarView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape stops here and the receiver of the signal decides what closes; other keys go on
        // to the arrow key handling.
        Q_EMIT closeRequested();
        return;
    default:
        ArrowKeyFocus::keyPressEvent(event);
    }
}

void MenuBarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        // The order matters. applyStyles forgets the header's last icon and colour, updateHeader
        // then redraws the icon in the new colour and size, and fitHeight measures last, with the
        // new fonts in place.
        applyStyles();
        updateHeader();
        fitHeight();
    }
}
