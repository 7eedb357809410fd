/*
 * Builds the measure page and keeps it in step with its tool. Clicks go to the tool or its
 * overlay, results come back to the tool through callbacks, and the tool's changed signal brings
 * them here through refresh. That method sets the format switch and compares record ids with those
 * on show, so the rows are rebuilt only when the list itself differs. The container for the rows
 * stays in its place in the page while its contents are replaced.
 */
#include "tools/capture/MeasureView.h"

#include "app/AppState.h"
#include "tools/capture/MeasureOverlayController.h"
#include "tools/capture/MeasureTool.h"
#include "tools/capture/SurfaceButton.h"
#include "ui/Card.h"
#include "ui/FSwitch.h"
#include "ui/Fonts.h"
#include "ui/Footnote.h"
#include "ui/Hairline.h"
#include "ui/IconTile.h"
#include "ui/PanelHeader.h"
#include "ui/RoundedSurface.h"
#include "ui/SectionLabel.h"
#include "ui/SettingRow.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// One of the two large buttons: the symbol over the title, 64 high; a note, when given, under them.
SurfaceButton* bigButton(const QString& title, const QString& symbol, const QColor& content,
                         const QColor& fill, const QString& note = {}) {
    // The column starts without a parent; the button made below takes it as its layout, and with
    // it the ownership of the labels.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    // The height is fixed at 64, so a third line has to be paid for with tighter spacing: 3
    // instead of 7.
    column->setSpacing(note.isEmpty() ? 7 : 3);
    // This stretch and the equal one at the end keep the lines vertically centred, with or without
    // a note.
    column->addStretch(1);
    column->addWidget(new SymbolImage(symbol, 18, content), 0, Qt::AlignHCenter);
    column->addWidget(new TextLabel(title, 12.5, QFont::DemiBold, content), 0, Qt::AlignHCenter);
    if (!note.isEmpty()) {
        auto* label = new TextLabel(note, 10.5, QFont::Normal, content);
        label->setObjectName(QStringLiteral("note"));
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    auto* button = new SurfaceButton(column, fill, 12);
    button->setFixedHeight(64);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// The colour of a record: a 28-point rounded square with a faint white outline.
QWidget* swatch(const QColor& color) {
    auto* box = new RoundedSurface(color, Theme::withOpacity(Qt::white, 0.15), 7);
    box->setObjectName(QStringLiteral("swatch"));
    box->setFixedSize(28, 28);
    return box;
}

TextLabel* valueLabel(const QString& value) {
    auto* label = new TextLabel(value, 12.5, QFont::Medium, Theme::textPrimary);
    // Starts from the label's own font, so size and weight stay and only the family changes. The
    // generic family and the style hint are fallbacks for a system without the first one.
    QFont font = label->font();
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    label->setFont(font);
    return label;
}

// Where this process reads the screen the picker is its own overlay; elsewhere the desktop samples.
QString footnoteText(bool readsScreen) {
    return readsScreen ? QStringLiteral("Measures anything on screen. Color picker uses Quinble’s own loupe.")
                       : QStringLiteral("Measures anything on screen. Color picker uses the desktop’s color "
                                        "sampler.");
}

} // namespace

// The order matters: the container for recent results and the switch from makeOptions must both
// exist before refresh runs, since it uses them without a null check. Whether the screen can be
// read is asked while the page is built, so the ruler button and the footnote keep that answer for
// the life of the page.
MeasureView::MeasureView(MeasureTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app) {
    auto* header = new PanelHeader(QStringLiteral("Measure"), std::nullopt);
    connect(header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    QVBoxLayout* content = makeToolPageLayout(this, header);
    content->setSpacing(10);
    content->addWidget(makeButtons());
    m_recents = new QWidget;
    m_recents->setObjectName(QStringLiteral("recents"));
    auto* recents = new QVBoxLayout(m_recents);
    recents->setContentsMargins(0, 0, 0, 0);
    recents->setSpacing(7);
    content->addWidget(m_recents);
    content->addWidget(makeOptions());
    content->addWidget(makeFootnote(QStringLiteral("ruler"), footnoteText(m_tool.canMeasureSize())));

    connect(&m_tool, &QuinbleTool::changed, this, &MeasureView::refresh);
    // Called directly because refresh alone would not do for an empty list: no ids equal no shown
    // ids, so it would skip the rebuild and leave the empty container visible. When there are
    // records, this call fills the shown ids and the refresh after it finds nothing to rebuild.
    rebuildRecents();
    refresh();
}

QWidget* MeasureView::makeButtons() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // No desktop service measures, so outside X11 the ruler says so rather than doing nothing.
    const bool ruler = m_tool.canMeasureSize();
    // Without screen access the button is disabled, drawn with a fill at 0.35 opacity and given
    // the note that explains why.
    SurfaceButton* measure = bigButton(QStringLiteral("Measure size"), QStringLiteral("ruler"), Qt::white,
                                       ruler ? pink : Theme::withOpacity(pink, 0.35),
                                       ruler ? QString() : QStringLiteral("Needs an X11 session"));
    measure->setObjectName(QStringLiteral("measureSize"));
    measure->setEnabled(ruler);
    connect(measure, &QAbstractButton::clicked, this, [this] {
        m_app.setRoute(Route::dashboard());
        // The callback runs when a drag has ended, long after this click. It holds a guarded
        // pointer to the tool and nothing of this view, so it needs no page to exist and does
        // nothing once the tool is gone.
        QPointer<MeasureTool> tool(&m_tool);
        m_tool.overlay().show([tool](double width, double height) {
            if (tool)
                tool->recordSelection(width, height);
        });
    });
    layout->addWidget(measure);
    SurfaceButton* pick = bigButton(QStringLiteral("Pick color"), QStringLiteral("eyedropper.halffull"), pink,
                                    Theme::withOpacity(pink, 0.14));
    pick->setObjectName(QStringLiteral("pickColor"));
    // Unlike the ruler, picking leaves the route alone, so the page stays current. An empty colour
    // is passed on as it is, and recordColor ignores it.
    connect(pick, &QAbstractButton::clicked, this, [this] {
        QPointer<MeasureTool> tool(&m_tool);
        m_tool.overlay().pickColor([tool](const std::optional<QColor>& color) {
            if (tool)
                tool->recordColor(color);
        });
    });
    layout->addWidget(pick);
    return row;
}

QWidget* MeasureView::makeOptions() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new SectionLabel(QStringLiteral("OPTIONS")));
    auto* card = new Card;
    m_hex = new FSwitch(m_tool.colorAsHex(), pink);
    m_hex->setObjectName(QStringLiteral("colorAsHex"));
    // The new format applies to later picks only. Records keep the text they were made with, so
    // switching to RGB does not rewrite a "#FF375F" already listed.
    connect(m_hex, &FSwitch::switched, this, [this](bool on) { m_tool.setColorAsHex(on); });
    card->addWidget(new SettingRow(QStringLiteral("Color as HEX (off = RGB)"), std::nullopt, Theme::textMuted,
                                   std::nullopt, false, m_hex));
    column->addWidget(card);
    return section;
}

// Runs on every change of the tool, including a change of the colour format, which leaves the ids
// equal and the rows untouched.
void MeasureView::refresh() {
    m_hex->setOn(m_tool.colorAsHex());
    // Ids are compared rather than texts or the count. Picking the same colour twice gives two
    // equal texts, and a full list keeps its length when a result is added, but a new record has a
    // new id.
    QList<QUuid> ids;
    for (const MeasureRecord& record : m_tool.recents())
        ids.append(record.id);
    if (ids != m_shownIDs)
        rebuildRecents();
}

void MeasureView::rebuildRecents() {
    // Cleared before the early return below, so that an emptied list also leaves no shown ids and
    // the next refresh sees both as equal.
    m_shownIDs.clear();
    QLayout* column = m_recents->layout();
    // Taking an item out of the layout hands it to the caller, and deleting it does not delete its
    // widget. The widget is still a child of the container until the event loop deletes it, so it
    // is hidden first or it would show among the new rows.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Later: the click that changed the list may still run inside a row.
            widget->deleteLater();
        }
        delete item;
    }
    const QList<MeasureRecord>& records = m_tool.recents();
    m_recents->setVisible(!records.isEmpty());
    if (records.isEmpty())
        return;
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new SectionLabel(QStringLiteral("RECENT")));
    headerRow->addStretch(1);
    auto* clearLabel = new QHBoxLayout;
    clearLabel->setContentsMargins(0, 0, 0, 0);
    clearLabel->addWidget(new TextLabel(QStringLiteral("Clear"), 11, QFont::DemiBold, Theme::textFaint));
    auto* clear = new SurfaceButton(clearLabel, Qt::transparent, 0);
    clear->setObjectName(QStringLiteral("clearRecents"));
    connect(clear, &QAbstractButton::clicked, this, [this] { m_tool.clearRecents(); });
    headerRow->addWidget(clear);
    column->addWidget(header);

    auto* card = new Card;
    // Rows follow the tool's order, newest first, and their object names carry the position:
    // "record.0" is the latest result. Lines go only between rows, so three records get two.
    for (qsizetype i = 0; i < records.size(); ++i) {
        const MeasureRecord& record = records[i];
        m_shownIDs.append(record.id);
        if (i > 0)
            card->addWidget(new Hairline);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(13, 10, 13, 10);
        row->setSpacing(11);
        if (record.color)
            row->addWidget(swatch(*record.color));
        else
            row->addWidget(new IconTile(record.symbol, pink, 28, 16, false));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(valueLabel(record.value));
        texts->addWidget(new TextLabel(record.kind, 11, QFont::Normal, Theme::textMuted));
        // The stretch gives the texts all the spare width, which pushes the copy symbol to the
        // right edge.
        row->addLayout(texts, 1);
        row->addSpacing(8);
        row->addWidget(new SymbolImage(QStringLiteral("doc.on.doc"), 13, Theme::textFaint));
        auto* button = new SurfaceButton(row, Qt::transparent, 0);
        button->setObjectName(QStringLiteral("record.%1").arg(i));
        // Copied out of the record, because the reference points into the tool's list and that
        // list changes with the next result. Clicking a row only fills the clipboard; it adds no
        // record, so the order stays.
        const QString value = record.value;
        connect(button, &QAbstractButton::clicked, this, [value] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(value);
        });
        card->addWidget(button);
    }
    column->addWidget(card);
}
