/*
 * Builds a fixed column of header, scrolling tool list and footer once, then keeps only the pill
 * and the list height current. A change signal from a tool leads to refresh(), which counts the
 * active tools again and measures the screen again. The rows are not rebuilt there, so the set of
 * tools is the one found at construction.
 */
#include "shell/DashboardView.h"

#include "app/AppState.h"
#include "app/QuinbleTool.h"
#include "shell/FooterBar.h"
#include "shell/ToolRowView.h"
#include "ui/Card.h"
#include "ui/Hairline.h"
#include "ui/SectionLabel.h"
#include "ui/StatusPill.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ThinScrollBar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

std::optional<int> mainScreenVisibleHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry().height();
}

QWidget* makeSectionBlock(ToolSection section, const QList<QuinbleTool*>& tools, AppState& app) {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(new SectionLabel(rawValue(section)));
    auto* card = new Card;
    for (QuinbleTool* tool : tools) {
        // The line goes before each row but the first, so three tools get two lines and none hangs
        // at the card's edge.
        if (tool != tools.first())
            card->addWidget(new Hairline);
        card->addWidget(new ToolRowView(*tool, app));
    }
    layout->addWidget(card);
    return block;
}

} // namespace

DashboardPill dashboardPill(int activeToolCount) {
    // Zero and negative counts both read as idle; 3 gives "3 Active" in green.
    if (activeToolCount < 1)
        return {QStringLiteral("Idle"), Theme::textFaint};
    return {QString::number(activeToolCount) + QStringLiteral(" Active"), Theme::green};
}

int dashboardListHeight(std::optional<int> visibleFrameHeight) {
    if (!visibleFrameHeight)
        return 560;
    // A height of 1080 leaves 930 and is cut to 560, 600 gives 450, and 100 would give -50 and
    // becomes 0.
    return std::clamp(*visibleFrameHeight - 150, 0, 560);
}

DashboardView::DashboardView(AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_app(app) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(new Hairline);
    column->addWidget(makeList());
    column->addWidget(new Hairline);
    column->addWidget(new FooterBar(app));

    // With this view as the receiver, Qt drops the connections when it is destroyed, so a tool
    // that outlives it calls nothing stale.
    for (QuinbleTool* tool : app.allTools())
        connect(tool, &QuinbleTool::changed, this, &DashboardView::refresh);
    // Must come after makeHeader() and makeList(), which set the m_pill and m_list that refresh()
    // uses unchecked.
    refresh();
}

QWidget* DashboardView::makeHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 14, 16, 14);
    row->addWidget(new TextLabel(tr("Quinble"), 16, QFont::Bold, Theme::textPrimary));
    row->addStretch(1);
    // Starts without text; the constructor's refresh() fills it in before the view can be shown.
    m_pill = new StatusPill(QString(), Theme::textFaint);
    row->addWidget(m_pill);
    return header;
}

QWidget* DashboardView::makeList() {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(15);
    for (ToolSection section : allToolSections()) {
        const QList<QuinbleTool*> tools = m_app.tools(section);
        // A section without tools is left out whole, so no label stands above an empty card.
        if (!tools.isEmpty())
            stack->addWidget(makeSectionBlock(section, tools, m_app));
    }
    // Takes up the spare height, so a few sections stay at the top instead of spreading out.
    stack->addStretch(1);

    m_list = new QScrollArea;
    m_list->setObjectName(QStringLiteral("ToolList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    makeScrollBarThin(*m_list->verticalScrollBar());
    m_list->setWidget(content);
    m_list->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the content's background filling on; set earlier, it
    // would be undone and the content would cover what lies behind the list.
    content->setAutoFillBackground(false);
    return m_list;
}

void DashboardView::refresh() {
    const DashboardPill pill = dashboardPill(m_app.activeToolCount());
    m_pill->setText(pill.text);
    m_pill->setColor(pill.color);
    m_list->setFixedHeight(dashboardListHeight(mainScreenVisibleHeight()));
}
