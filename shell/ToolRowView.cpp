/*
 * Mirrors one tool in a dashboard row. The constructor creates every possible control once, and
 * refresh fills them from the tool and shows those that its accessory calls for; both the tool's
 * changed signal and the row's own switch end in refresh. Clicks on the rest of the row are put
 * together from a press and a release and only set the route. The row holds references, so the
 * tool and the app model must outlive it.
 */
#include "shell/ToolRowView.h"

#include "app/AppState.h"
#include "app/QuinbleTool.h"
#include "ui/FSwitch.h"
#include "ui/IconTile.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

ToolRowView::ToolRowView(QuinbleTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app)
    , m_tile(new IconTile(tool.symbol(), tool.tint(), 28, 16, false))
    , m_title(new TextLabel(tool.title(), 13.5, QFont::DemiBold, Theme::textPrimary))
    , m_status(new TextLabel(QString(), 11.5, QFont::Normal, Theme::textMuted))
    , m_switch(new FSwitch(false, tool.tint()))
    , m_value(new TextLabel(QString(), 13, QFont::DemiBold, QColor(0xC7, 0xC7, 0xCE)))
    , m_chevron(new SymbolImage(QStringLiteral("chevron.right"), 12, QColor(0x5A, 0x5A, 0x62))) {
    setObjectName(QStringLiteral("ToolRow.") + rawValue(tool.kind()));
    m_status->setObjectName(QStringLiteral("status"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(m_title);
    texts->addWidget(m_status);

    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(9);
    trailing->addWidget(m_switch);
    trailing->addWidget(m_value);
    trailing->addWidget(m_chevron);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(0);
    row->addWidget(m_tile);
    row->addSpacing(11);
    row->addLayout(texts, 1);
    // A flexible space of at least 8 (the texts' column takes what is left): a status as long as
    // "Record & summarize a meeting" shows whole beside a switch and a chevron.
    row->addSpacing(8);
    row->addLayout(trailing);

    connect(m_switch, &FSwitch::switched, this, [this](bool on) {
        m_tool.setActive(on);
        // A tool that refuses emits nothing; re-reading shows the switch where the tool really is.
        refresh();
    });
    connect(&m_tool, &QuinbleTool::changed, this, &ToolRowView::refresh);
    refresh();
}

void ToolRowView::refresh() {
    m_status->setText(m_tool.status());
    m_status->setColor(m_tool.statusColor());
    const ToolAccessory accessory = m_tool.accessory();
    using Kind = ToolAccessory::Kind;
    // Hidden widgets take no room in the layout, so the three controls can share the trailing
    // edge. A tool with toggleAndChevron shows two of them, one with a value shows the text and
    // the chevron.
    m_switch->setVisible(accessory.kind == Kind::toggle || accessory.kind == Kind::toggleAndChevron);
    m_switch->setOn(m_tool.isActive());
    m_value->setVisible(accessory.kind == Kind::value);
    m_value->setText(accessory.text);
    m_chevron->setVisible(accessory.kind != Kind::toggle);
}

void ToolRowView::mousePressEvent(QMouseEvent* event) {
    // Each press sets this anew, so a right press followed by a left release is no click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ToolRowView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the route changes, as that change can retire the page that holds this row.
    m_pressed = false;
    if (click && m_tool.hasDetail())
        m_app.setRoute(Route::tool(m_tool.kind()));
}
