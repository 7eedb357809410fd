/*
 * Builds the settings page of the notch panel and keeps it in step with the tool. The constructor
 * sets up a header that stays; rebuild() then refreshes its pill and swaps the content below it.
 * The switches and number buttons write straight to the tool through its setters, and whenever the
 * tool emits changed, rebuild() reads the values back and creates the controls anew. The page
 * holds references to the tool and the app state, so both must outlive it.
 */
#include "tools/windows/NotchDetailView.h"

#include "app/AppState.h"
#include "tools/windows/NotchTool.h"
#include "ui/Card.h"
#include "ui/FSwitch.h"
#include "ui/Fonts.h"
#include "ui/Footnote.h"
#include "ui/Hairline.h"
#include "ui/NoticeRow.h"
#include "ui/PanelHeader.h"
#include "ui/SectionLabel.h"
#include "ui/SettingRow.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>

namespace {

const QColor kGreen(50, 215, 75);

// One of the item-limit buttons: its number on a small rounded square, green while chosen.
class ItemButton : public QAbstractButton {
public:
    // The selection is fixed at construction: a new choice shows only once the page is rebuilt
    // with fresh buttons.
    ItemButton(int number, bool selected, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_selected(selected) {
        setText(QString::number(number));
        setFixedSize(26, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_selected ? kGreen : Theme::withOpacity(Qt::white, 0.07));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        painter.setPen(m_selected ? QColor(Qt::black) : Theme::textSecondary);
        painter.setFont(uiFont(11, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_selected;
};

// `context` bounds the connection: Qt drops it when that object is destroyed, so `assign` is not
// called after the page is gone.
FSwitch* boundSwitch(bool on, QObject* context, std::function<void(bool)> assign) {
    auto* toggle = new FSwitch(on, kGreen);
    QObject::connect(toggle, &FSwitch::switched, context, [assign](bool value) { assign(value); });
    return toggle;
}

SettingRow* row(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing) {
    return new SettingRow(title, subtitle, Theme::textMuted, std::nullopt, false, trailing);
}

// The label and the card join the column's layout, which makes `widget` their parent, so they are
// destroyed with it.
QWidget* section(const QString& caption, QWidget* card) {
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new SectionLabel(caption));
    column->addWidget(card);
    return widget;
}

} // namespace

NotchDetailView::NotchDetailView(NotchTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app)
    , m_header(new PanelHeader(QStringLiteral("Notch"), std::nullopt))
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(m_header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    m_layout->addWidget(m_header);
    m_layout->addStretch(1);
    rebuild();
    connect(&m_tool, &QuinbleTool::changed, this, &NotchDetailView::rebuild);
}

// Only the pill of the header is replaced, while the content is built whole each time, so no
// control has to be updated in place.
void NotchDetailView::rebuild() {
    m_header->setPill(PanelHeader::Pill{m_tool.isActive() ? QStringLiteral("On") : QStringLiteral("Off"),
                                        m_tool.isActive() ? kGreen : Theme::textFaint});
    QWidget* content = buildContent();
    // m_content is still null on the first call, made from the constructor, when there is no
    // earlier content to replace.
    replacePageContent(m_layout, m_content, content);
}

QWidget* NotchDetailView::buildContent() {
    // A local pointer, so the lambdas below can capture the tool by value; they run long after
    // this method has returned.
    NotchTool* tool = &m_tool;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    // The switch below stays usable where the panel cannot be shown: only its subtitle changes,
    // and a notice is put above it.
    const bool canShow = NotchTool::sessionCanShow();
    if (!canShow) {
        auto* notice = new NoticeRow(QStringLiteral("lock.shield"), kGreen, NotchTool::unavailableReason,
                                     Theme::textSecondary, Theme::withOpacity(kGreen, 0.10));
        notice->setObjectName(QStringLiteral("sessionNotice"));
        column->addWidget(notice);
    }
    auto* enable = new Card;
    enable->addWidget(row(QStringLiteral("Enable notch panel"),
                          canShow ? QStringLiteral("Hover the tab at the top of the screen to expand it")
                                  : QStringLiteral("Not shown in this session"),
                          boundSwitch(tool->enabled(), this, [tool](bool on) { tool->setEnabled(on); })));
    column->addWidget(enable);

    auto* layout = new Card;
    layout->addWidget(row(QStringLiteral("Expanded items"),
                          QStringLiteral("Show at most ") + QString::number(tool->maxItems()),
                          itemButtons()));
    column->addWidget(section(QStringLiteral("LAYOUT"), layout));

    // One row per widget, in this order. `on` is read while the table is built, and `assign` names
    // the setter that the row's switch calls. A null subtitle, as for the shelf, becomes an absent
    // one rather than an empty string.
    const struct {
        const char* title;
        const char* subtitle;
        bool on;
        void (NotchTool::*assign)(bool);
    } widgets[] = {
        {"Now Playing", "Media info & controls", tool->showNowPlaying(), &NotchTool::setShowNowPlaying},
        {"Meetings", "Next calendar event", tool->showMeetings(), &NotchTool::setShowMeetings},
        {"Quick actions", "Mic, awake, notes, and capture", tool->showQuickActions(),
         &NotchTool::setShowQuickActions},
        {"Drag & drop shelf", nullptr, tool->showShelf(), &NotchTool::setShowShelf},
    };
    auto* card = new Card;
    bool first = true;
    for (const auto& w : widgets) {
        // Lines go between rows only: four rows get three.
        if (!first)
            card->addWidget(new Hairline);
        first = false;
        // Copied out of the table, which is gone by the time the switch is used.
        const auto assign = w.assign;
        card->addWidget(row(QString::fromUtf8(w.title),
                            w.subtitle ? std::optional<QString>(QString::fromUtf8(w.subtitle)) : std::nullopt,
                            boundSwitch(w.on, this, [tool, assign](bool on) { (tool->*assign)(on); })));
    }
    column->addWidget(section(QStringLiteral("WIDGETS"), card));

    column->addWidget(
        makeFootnote(QStringLiteral("macbook"),
                     QStringLiteral("Collapsed stays a small blank tab. Expanded view shows only "
                                    "the first enabled widgets up to the item limit."),
                     Qt::AlignTop));
    return content;
}

// With a limit of 3, only the third button is built as selected; a limit outside 1 to 4 would
// leave all of them plain.
QWidget* NotchDetailView::itemButtons() {
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    for (int number = 1; number <= 4; ++number) {
        auto* button = new ItemButton(number, number == m_tool.maxItems());
        button->setObjectName(QStringLiteral("items%1").arg(number));
        // `number` is captured by value, so each button keeps its own limit after the loop ends.
        connect(button, &QAbstractButton::clicked, this, [this, number] { m_tool.setMaxItems(number); });
        row->addWidget(button);
    }
    return buttons;
}
