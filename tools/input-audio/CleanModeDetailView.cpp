/*
 * Builds the Clean Mode settings page and keeps it in step with the tool. The click handlers here
 * only call the tool or change the route. The tool's changed signal then runs refresh(), which
 * reads the state back into the pill, chips and dots and decides whether the page or the
 * permission card is seen. Chips and dots are matched to their choices by list position, so the
 * label lists, allAutoUnlocks() and kShownMethods must keep the same order.
 */
#include "tools/input-audio/CleanModeDetailView.h"

#include "app/AppState.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "tools/input-audio/CleanModePermissionView.h"
#include "tools/input-audio/CleanModeTool.h"
#include "tools/input-audio/RadioDot.h"
#include "ui/Card.h"
#include "ui/Chip.h"
#include "ui/Hairline.h"
#include "ui/IconTile.h"
#include "ui/NoticeRow.h"
#include "ui/PanelHeader.h"
#include "ui/PrimaryButton.h"
#include "ui/RoundedSurface.h"
#include "ui/SectionLabel.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

const QColor kRowText{0xE5, 0xE5, 0xEA};
const QColor kButtonText{0x3A, 0x1D, 0x00};

// A method row: the whole rectangle is the button.
class MethodRow : public QAbstractButton {
public:
    MethodRow(const QString& label, RadioDot* dot) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        // The stretch of 1 gives the label all spare width, which pushes the dot to the right
        // edge.
        row->addWidget(new TextLabel(label, 13, QFont::Medium, kRowText), 1);
        row->addWidget(dot);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is required. It is empty
    // because the label and the dot are child widgets that paint themselves.
    void paintEvent(QPaintEvent*) override {}
};

// The rows offered. A fingerprint choice stored by another system has no reader here: it unlocks by the
// button, so it shows as that row.
const QList<CleanModeTool::UnlockMethod> kShownMethods = {CleanModeTool::UnlockMethod::escTriple,
                                                          CleanModeTool::UnlockMethod::button};

// Without this mapping a stored touchID would match no entry of kShownMethods and no dot would be
// selected. Only the display is affected; the tool keeps its stored value.
CleanModeTool::UnlockMethod shownMethod(CleanModeTool::UnlockMethod method) {
    return method == CleanModeTool::UnlockMethod::touchID ? CleanModeTool::UnlockMethod::button : method;
}

} // namespace

// The index is a position in allAutoUnlocks(). QStringList::value() returns an empty string for an
// index out of range, where operator[] would be invalid.
QString CleanModeDetailView::chipLabel(int index) {
    static const QStringList labels = {"30 sec", "1 min", "3 min", "5 min", "10 min", "Manual"};
    return labels.value(index);
}

// The index is a position in kShownMethods, not the enum's value: 0 is escTriple, 1 is button.
QString CleanModeDetailView::methodLabel(int index) {
    static const QStringList labels = {"Press Esc three times", "Click the unlock button"};
    return labels.value(index);
}

CleanModeDetailView::CleanModeDetailView(CleanModeTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app) {
    // Page and card share this layout. A hidden widget takes no room in it, so whichever one is
    // visible fills the view.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_page = new QWidget;
    m_header = new PanelHeader(QStringLiteral("Clean Mode"), std::nullopt);
    connect(m_header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    QVBoxLayout* content = makeToolPageLayout(m_page, m_header);
    // Said before the user tries, as the lock could not take the keyboard in this session anyway.
    if (!m_tool.trust().isTrusted()) {
        // Decided once, when the page is built; refresh() neither adds nor removes this notice.
        // Passing true picks the Wayland text, the same wording the permission card uses.
        auto* notice =
            new NoticeRow(QStringLiteral("lock.shield"), m_tool.tint(), CleanModePermissionView::reason(true),
                          Theme::textSecondary, Theme::withOpacity(m_tool.tint(), 0.10));
        notice->setObjectName(QStringLiteral("sessionNotice"));
        content->addWidget(notice);
    }
    content->addWidget(makeIntro());
    content->addWidget(new SectionLabel(QStringLiteral("AUTO-UNLOCK AFTER")));
    content->addWidget(makeChips());
    content->addWidget(new SectionLabel(QStringLiteral("UNLOCK WITH")));
    content->addWidget(makeMethods());
    auto* lock = new PrimaryButton(QStringLiteral("Lock Keyboard"), QStringLiteral("lock.fill"),
                                   Theme::accentGradient(), kButtonText);
    lock->setObjectName(QStringLiteral("lockKeyboard"));
    connect(lock, &QAbstractButton::clicked, this, [this] { m_tool.activate(); });
    content->addWidget(lock);
    auto* footnote = new QHBoxLayout;
    footnote->setSpacing(6);
    footnote->addStretch(1);
    footnote->addWidget(new SymbolImage(QStringLiteral("cursorarrow"), 12, Theme::textFaint));
    footnote->addWidget(
        new TextLabel(QStringLiteral("Mouse & trackpad stay active"), 11, QFont::Normal, Theme::textFaint));
    footnote->addStretch(1);
    content->addLayout(footnote);
    stack->addWidget(m_page);

    m_permission = new CleanModePermissionView(tool, app);
    m_permission->setObjectName(QStringLiteral("permissionCard"));
    stack->addWidget(m_permission);

    // Connected last, because refresh() dereferences the page, the card and the header, which must
    // all exist by then.
    connect(&m_tool, &QuinbleTool::changed, this, &CleanModeDetailView::refresh);
    // The chips and dots were created unselected, so one run by hand brings them to the tool's
    // current state without waiting for a change.
    refresh();
}

QWidget* CleanModeDetailView::makeIntro() {
    auto* card = new RoundedSurface(Theme::fill4, Qt::transparent, 12);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    // Aligned to the top so the tile stays level with the title when the detail text wraps onto
    // more lines.
    row->addWidget(new IconTile(QStringLiteral("keyboard"), m_tool.tint(), 40, 22, false), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        new TextLabel(QStringLiteral("Lock for cleaning"), 14, QFont::DemiBold, Theme::textPrimary));
    auto* detail = new TextLabel(QStringLiteral("Disables every key so you can wipe the keyboard safely."),
                                 12, QFont::Normal, Theme::textMuted);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    return card;
}

QWidget* CleanModeDetailView::makeChips() {
    auto* grid = new QWidget;
    auto* rows = new QVBoxLayout(grid);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    const QList<CleanModeTool::AutoUnlock> all = CleanModeTool::allAutoUnlocks();
    for (int r = 0; r < 2; ++r) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (int c = 0; c < 3; ++c) {
            // Counts row by row through two rows of three: r = 1, c = 2 gives 5, the "Manual"
            // chip. allAutoUnlocks() must therefore hold at least six entries.
            const int index = 3 * r + c;
            const CleanModeTool::AutoUnlock value = all[index];
            auto* chip = new Chip(chipLabel(index), false, m_tool.tint());
            chip->setObjectName(QStringLiteral("chip.") + CleanModeTool::rawValue(value));
            // The value is captured by copy, since the loop's local is gone by the time a click
            // arrives.
            connect(chip, &QAbstractButton::clicked, this, [this, value] { m_tool.setAutoUnlock(value); });
            m_chips.append(chip);
            row->addWidget(chip);
        }
        rows->addLayout(row);
    }
    return grid;
}

QWidget* CleanModeDetailView::makeMethods() {
    auto* card = new Card;
    for (int i = 0; i < kShownMethods.size(); ++i) {
        // Lines go between rows only, so two rows get one line and none sits above the first.
        if (i > 0)
            card->addWidget(new Hairline);
        const CleanModeTool::UnlockMethod method = kShownMethods[i];
        auto* dot = new RadioDot(false, m_tool.tint());
        auto* row = new MethodRow(methodLabel(i), dot);
        row->setObjectName(QStringLiteral("method.") + CleanModeTool::rawValue(method));
        connect(row, &QAbstractButton::clicked, this, [this, method] { m_tool.setUnlockMethod(method); });
        // Appended in loop order, so m_dots[i] belongs to kShownMethods[i], which refresh() relies
        // on.
        m_dots.append(dot);
        card->addWidget(row);
    }
    return card;
}

void CleanModeDetailView::refresh() {
    // Both lines test the same flag in opposite senses, so page and card are never meant to be
    // seen together.
    m_page->setVisible(!m_tool.needsPermission());
    m_permission->setVisible(m_tool.needsPermission());
    m_header->setPill(m_tool.isActive()
                          ? std::optional(PanelHeader::Pill{QStringLiteral("Locked"), Theme::orange})
                          : std::nullopt);
    const QList<CleanModeTool::AutoUnlock> autoUnlocks = CleanModeTool::allAutoUnlocks();
    // Selection is compared with the tool's value instead of remembering the clicked chip, so a
    // change made elsewhere shows here too.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(autoUnlocks[i] == m_tool.autoUnlock());
    // With touchID stored, shownMethod() gives button: the dot at 0 is cleared and the dot at 1 is
    // selected.
    for (int i = 0; i < m_dots.size(); ++i)
        m_dots[i]->setSelected(kShownMethods[i] == shownMethod(m_tool.unlockMethod()));
}
