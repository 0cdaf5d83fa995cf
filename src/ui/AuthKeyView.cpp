/*
 * Runs the form that connects this device with an auth key. Connect, or Return, leads to
 * startLogin(), which hands the key and the sanitized device name to the controller; when that
 * call reports back, checkConnection() polls the status and calls onClose once connected. The form
 * may be destroyed while this goes on, so the callbacks hold a guarded pointer to it and their own
 * copies of the rest. The error line shows the controller's message or, failing that, the last
 * login's error kept in m_loginError.
 */
#include "ui/AuthKeyView.h"

#include "core/DaemonManager.h"
#include "models/DeviceNameRule.h"
#include "models/StatusText.h"
#include "ui/PlainText.h"
#include "ui/TextStyles.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    TextStyles::apply(label, TextStyles::Style::Caption, QFont::Medium);
    return label;
}

QLineEdit* textField(const QString& placeholder, const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    // The placeholder is only a sample value and vanishes once text is typed, so the field gets a
    // name of its own for screen readers.
    field->setAccessibleName(name);
    field->setClearButtonEnabled(false);
    return field;
}

QVBoxLayout* fieldGroup(QLabel* label, QLineEdit* field)
{
    auto* group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(label);
    group->addWidget(field);
    // Ties the label to its field, so that assistive tools can report the one as the label of the
    // other.
    label->setBuddy(field);
    return group;
}

// The filled look of a default button, in the accent colour of the form's palette; a
// disabled button keeps the palette's own greyed look.
void makeProminent(QPushButton* button, const QPalette& form)
{
    QPalette palette = button->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, form.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::ButtonText, form.color(group, QPalette::HighlightedText));
    }
    button->setPalette(palette);
}

// One check and, while attempts remain, the next one. Holds no reference to the form: a
// login started from a form that has been closed may still connect.
void checkConnection(DaemonManager* daemon, std::function<void()> onClose, int attempts,
                     std::chrono::milliseconds delay)
{
    // attempts counts the checks still allowed after this one: with 2, there are up to three
    // checks, with a delay before the second and the third. Each is started from the previous
    // one's callback, so the checks of one login never overlap. When they run out, nothing is
    // reported and onClose is not called.
    daemon->refreshStatus(false, [daemon, onClose, attempts, delay] {
        if (daemon->isConnected()) {
            // This can run after the form is gone, so onClose must not rely on the form still
            // existing. It may also be empty.
            if (onClose)
                onClose();
            return;
        }
        if (attempts <= 0)
            return;
        // The controller is the context: its release drops a pending check.
        QTimer::singleShot(delay, daemon, [daemon, onClose, attempts, delay] {
            checkConnection(daemon, onClose, attempts - 1, delay);
        });
    });
}

} // namespace

AuthKeyView::AuthKeyView(DaemonManager* daemon, std::function<void()> onClose, QWidget* parent)
    : AuthKeyView(daemon, std::move(onClose), Options{}, parent)
{}

AuthKeyView::AuthKeyView(DaemonManager* daemon, std::function<void()> onClose, Options options,
                         QWidget* parent)
    : QWidget(parent), m_daemon(daemon), m_onClose(std::move(onClose)),
      m_options(std::move(options))
{
    setFixedSize(formWidth, formHeight);

    auto* heading = new QLabel(tr("Connect to Corvane Network"), this);
    TextStyles::apply(heading, TextStyles::Style::Title3, QFont::DemiBold);

    auto* explanation = m_explanation = new QLabel(
        tr("Enter the device name and auth key from your Corvane dashboard (Add Device)."), this);
    explanation->setWordWrap(true);
    TextStyles::apply(explanation, TextStyles::Style::Caption);

    m_deviceName = textField(u"my-device"_s, tr("Device Name"), this);
    m_deviceName->setObjectName(u"deviceName"_s);
    m_deviceName->setText(ProposedDeviceName::proposed(m_options.machineInfoFile));

    m_authKey = textField(tr("Paste your auth key here..."), tr("Auth Key"), this);
    m_authKey->setObjectName(u"authKey"_s);
    m_authKey->setEchoMode(QLineEdit::Password);

    m_error = new QLabel(this);
    m_error->setObjectName(u"error"_s);
    m_error->setAccessibleName(tr("Error"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextStyles::apply(m_error, TextStyles::Style::Caption);

    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setAccessibleName(tr("Cancel"));
    m_cancel->setAutoDefault(false);

    m_connect = new QPushButton(tr("Connect"), this);
    m_connect->setObjectName(u"connect"_s);
    m_connect->setAccessibleName(tr("Connect"));
    m_connect->setDefault(true);
    // Needs the explanation, the error line and the Connect button to exist, since it colours all
    // three.
    applyColours();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(heading);
    layout->addWidget(explanation);
    layout->addLayout(fieldGroup(fieldLabel(tr("Device Name"), this), m_deviceName));
    layout->addLayout(fieldGroup(fieldLabel(tr("Auth Key"), this), m_authKey));
    layout->addWidget(m_error);
    // The form's size is fixed: the stretch takes up the free height and gives way when the error
    // line appears, so the buttons stay at the bottom.
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_connect);
    layout->addLayout(buttons);

    setTabOrder(m_deviceName, m_authKey);
    setTabOrder(m_authKey, m_cancel);
    setTabOrder(m_cancel, m_connect);

    connect(m_authKey, &QLineEdit::textChanged, this, &AuthKeyView::updateConnectButton);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    connect(m_connect, &QPushButton::clicked, this, &AuthKeyView::startLogin);
    connect(m_daemon, &DaemonManager::errorMessageChanged, this, &AuthKeyView::updateErrorLine);

    // Sets the starting state: Connect is disabled while the key is empty, and an error the
    // controller already holds shows at once.
    updateConnectButton();
    updateErrorLine();
}

// The child widgets still exist here, as QWidget's destructor deletes them later. Clearing a typed
// key emits textChanged, so updateConnectButton() runs once more and must still find its members
// valid.
AuthKeyView::~AuthKeyView()
{
    // Nothing typed outlives the form.
    m_authKey->clear();
}

QString AuthKeyView::sanitizeHostname(const QString& text)
{
    return DeviceNameRule::sanitize(text);
}

void AuthKeyView::startLogin()
{
    // The same condition that disables the button, held here too so that a second login cannot
    // start while one is under way.
    if (m_connecting || m_authKey->text().isEmpty())
        return;
    m_connecting = true;
    // Cleared before the controller's message: a change of that message runs updateErrorLine(),
    // which would otherwise fall back to the previous login's error and show it again.
    m_loginError.reset();
    updateConnectButton();
    m_daemon->setErrorMessage(std::nullopt);

    // The form can be closed before the login reports back; self then reads null and the form's
    // part is skipped. The controller, onClose and the delay are captured as copies, so that the
    // checks can go on without the form.
    QPointer<AuthKeyView> self(this);
    DaemonManager* daemon = m_daemon;
    m_daemon->connectWithAuthKey(m_authKey->text(), sanitizeHostname(m_deviceName->text()),
                                 [self, daemon, onClose = m_onClose, delay = m_options.retryDelay] {
                                     if (self) {
                                         self->m_connecting = false;
                                         // Keeps this login's error on show even if the
                                         // controller's own message is cleared afterwards.
                                         self->m_loginError = daemon->errorMessage();
                                         self->updateConnectButton();
                                         self->updateErrorLine();
                                     }
                                     // Started whether or not the login left an error: only
                                     // isConnected() decides if the form may close.
                                     checkConnection(daemon, onClose, retries, delay);
                                 });
}

void AuthKeyView::updateConnectButton()
{
    m_connect->setText(m_connecting ? tr("Connecting...") : tr("Connect"));
    m_connect->setEnabled(!m_connecting && !m_authKey->text().isEmpty());
}

void AuthKeyView::updateErrorLine()
{
    // The controller's current message wins over the login's. If a login fails with A, A stays
    // after the controller clears its message; if the controller then reports B, B is shown until
    // it is cleared, and then A again.
    const std::optional<QString>& shown =
        m_daemon->errorMessage() ? m_daemon->errorMessage() : m_loginError;
    const QString message = shown.value_or(QString());
    PlainText::setText(m_error, StatusText::errorShown(message));
    // A client that could not be started reads as missing; the path tried stays at hand.
    m_error->setToolTip(StatusText::isClientMissing(message) ? PlainText::toolTip(message)
                                                             : QString());
    // Follows whether there is a message, not whether its text is empty; a hidden line takes no
    // room in the layout.
    m_error->setVisible(shown.has_value());
}

void AuthKeyView::keyPressEvent(QKeyEvent* event)
{
    // Fields and buttons pass Return and Escape on; they act on the form's default and
    // cancel buttons wherever the focus is.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With Connect disabled, Return does nothing, but it is still accepted below so that it
        // does not travel on to a parent widget.
        if (m_connect->isEnabled())
            m_connect->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        m_cancel->click();
        // Accepted so that a parent widget does not handle the same Escape a second time.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void AuthKeyView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Derived colours do not follow a theme change by themselves, so they are computed again. Only
    // the children are recoloured, so the form gets no further palette change from this.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void AuthKeyView::applyColours()
{
    // From the form's palette, never the lines' own: theirs already carry the derived colour.
    const QPalette& form = palette();
    TextStyles::applyColor(m_explanation, TextStyles::secondary(form));
    TextStyles::applyColor(m_error, TextStyles::red(form));
    makeProminent(m_connect, form);
}
