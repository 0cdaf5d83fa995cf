#include "MenuBarView.h"

#include "DaemonManager.h"
#include "TextStyles.h"

#include <QLabel>
#include <QVBoxLayout>

MenuBarView::MenuBarView(DaemonManager* daemon, QWidget* parent)
    : QWidget(parent), m_daemon(daemon), m_header(new QLabel(this))
{
    setFixedWidth(300);
    auto* layout = new QVBoxLayout(this);
    TextStyles::apply(m_header, TextStyles::Style::Headline);
    layout->addWidget(m_header);
    connect(m_daemon, &DaemonManager::statusChanged, this, &MenuBarView::updateHeader);
    updateHeader();
}

void MenuBarView::updateHeader()
{
    m_header->setText(m_daemon->statusLabel());
}
