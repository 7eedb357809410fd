/*
 * Builds the shortcuts page once, in the constructor, and from then on only updates it. Each
 * changed signal of the tool leads to refresh, which brings the rows up to date and then chooses
 * the notes to show. The rows get the tool itself, so the view passes no key or switch state
 * between them. Hiding or destroying the page stops a recording, and because the view holds the
 * tool by reference, the tool must outlive it.
 */
#include "tools/windows/ShortcutsView.h"

#include "app/AppState.h"
#include "tools/windows/ShortcutAction.h"
#include "tools/windows/ShortcutRow.h"
#include "tools/windows/ShortcutsTool.h"
#include "ui/Card.h"
#include "ui/Hairline.h"
#include "ui/PanelHeader.h"
#include "ui/SectionLabel.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Filled by position in the calls below, so the order of the fields matters. paddingY is the space
// above and below; the sides stay at 12.
struct Note {
    QString symbol;
    QColor symbolTint;
    QString text;
    double textSize;
    QColor textColor;
    QColor background;
    int paddingY;
};

// A full-width rounded (radius 10) strip with a symbol and a wrapping text.
QWidget* noteBanner(const Note& note) {
    auto* banner = new QFrame;
    // The style rule selects this name, which keeps the background off the symbol and the text
    // inside the frame.
    banner->setObjectName("note");
    banner->setStyleSheet(QStringLiteral("#note { background: rgba(%1, %2, %3, %4); border-radius: 10px; }")
                              .arg(note.background.red())
                              .arg(note.background.green())
                              .arg(note.background.blue())
                              .arg(note.background.alphaF()));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, note.paddingY, 12, note.paddingY);
    row->setSpacing(8);
    // Top alignment keeps the symbol beside the first line when the text wraps; the text takes the
    // remaining width.
    row->addWidget(new SymbolImage(note.symbol, 13, note.symbolTint), 0, Qt::AlignTop);
    auto* text = new TextLabel(note.text, note.textSize, QFont::Normal, note.textColor);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return banner;
}

} // namespace

ShortcutsView::ShortcutsView(ShortcutsTool& tool, AppState& app, const QColor& indigo, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app)
    , m_indigo(indigo) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new PanelHeader(QStringLiteral("Shortcuts"), std::nullopt);
    connect(header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    column->addWidget(header);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(10);
    m_recordingNote =
        noteBanner({"keyboard", m_indigo,
                    QStringLiteral("Tap a shortcut to record new keys. Bindings work system-wide."), 11.5,
                    Theme::textSecondary, Theme::withOpacity(m_indigo, 0.10), 11});
    content->addWidget(m_recordingNote);
    content->addWidget(buildList());
    m_desktopNote = noteBanner(
        {"keyboard", m_indigo,
         QStringLiteral("This Wayland session gives no app system-wide keys. To run an action from the "
                        "keyboard, add its command as a custom shortcut in the desktop’s keyboard settings."),
         11, Theme::textSecondary, Theme::withOpacity(m_indigo, 0.10), 10});
    content->addWidget(m_desktopNote);
    // The background's alpha is qRound(6.375) = 6 of 255, which noteBanner writes into the style
    // as about 0.024.
    m_takenNote = noteBanner(
        {"info.circle", Theme::textFaint,
         QStringLiteral("If a combination is already taken by another app, recording it may not register."),
         11, Theme::textMuted, QColor(255, 255, 255, qRound(0.025 * 255)), 10});
    content->addWidget(m_takenNote);
    column->addLayout(content);
    column->addStretch(1);

    connect(&m_tool, &QuinbleTool::changed, this, &ShortcutsView::refresh);
    // The signal reports later changes only, so the first state is set here, once all three notes
    // that refresh dereferences exist.
    refresh();
}

// The hideEvent override is no longer reached once the base destructor runs, so a recording is
// stopped here too, while the members a resulting refresh would use still exist.
ShortcutsView::~ShortcutsView() {
    m_tool.stopRecording();
}

void ShortcutsView::hideEvent(QHideEvent* event) {
    m_tool.stopRecording();
    QWidget::hideEvent(event);
}

QWidget* ShortcutsView::buildList() {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new SectionLabel(QStringLiteral("GLOBAL SHORTCUTS")));
    auto* card = new Card;
    // m_rows also tells whether this is the first row, so lines fall only between rows. A second
    // call would append its rows to the old ones.
    for (const ShortcutAction& action : ShortcutAction::all()) {
        if (!m_rows.isEmpty())
            card->addWidget(new Hairline);
        auto* row = new ShortcutRow(action, m_tool, m_indigo);
        m_rows.append(row);
        card->addWidget(row);
    }
    column->addWidget(card);
    return list;
}

// Goes through all rows without stopping early, since each needs its refresh; a single row showing
// a command is enough for the desktop note.
void ShortcutsView::refresh() {
    bool commandsShown = false;
    for (ShortcutRow* row : std::as_const(m_rows)) {
        row->refresh();
        commandsShown = commandsShown || row->shownCommand().has_value();
    }
    m_desktopNote->setVisible(commandsShown);
    m_recordingNote->setVisible(m_tool.keysOffered());
    m_takenNote->setVisible(m_tool.keysOffered());
}

// Asks whether the note would show if the page did, so the answer also holds while the page itself
// is hidden, when isVisible would be false.
bool ShortcutsView::showsRecordingNote() const {
    return m_recordingNote->isVisibleTo(this);
}

bool ShortcutsView::showsDesktopNote() const {
    return m_desktopNote->isVisibleTo(this);
}
