/*
 * Builds the page where files are queued for shrinking, the options are set and the outcome is
 * read, and keeps it in step with the CompressTool, which holds the state. The controls call the
 * tool and do not update the page themselves; the tool's changed signal leads to refresh(), queued
 * so that a burst of changes costs one pass. refresh() compares the ids on show with the tool's
 * lists, rebuilds or extends the rows when they differ, and writes the plain values on each pass.
 * The constructor must build every section before the first refresh(), which uses their widgets
 * without null checks.
 */
#include "tools/media/CompressView.h"

#include "app/AppState.h"
#include "tools/capture/SurfaceButton.h"
#include "tools/input-audio/VolumeSlider.h"
#include "tools/media/CompressTool.h"
#include "tools/media/DropZone.h"
#include "tools/media/FailedText.h"
#include "tools/media/FileSizeText.h"
#include "ui/Card.h"
#include "ui/FSwitch.h"
#include "ui/Footnote.h"
#include "ui/Hairline.h"
#include "ui/LongColumn.h"
#include "ui/PanelHeader.h"
#include "ui/RoundedSurface.h"
#include "ui/SectionLabel.h"
#include "ui/SettingRow.h"
#include "ui/Stepper.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

const QColor kLabel{0xE5, 0xE5, 0xEA};
const QColor kFileName{0xD7, 0xD7, 0xDC};
const QColor kRemove{0x6E, 0x6E, 0x78};
const QColor kSummaryLine{0x9E, 0xD9, 0xAC};
const QColor kBadge{0x7D, 0xE0, 0x8F};

// From 512 to 8192 this makes 30 steps. A stored value off that grid stays off it until a limit is
// reached: 8100 goes up to 8192, not 8356.
constexpr double kDimensionStep = 256;

// Made without a parent, so the caller must put it into a layout that ends up on a widget; that
// widget then owns it.
TextLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& color) {
    return new TextLabel(text, size, weight, color);
}

// Passing the owner to the constructor installs the layout, so the owner must not have one yet.
// Margins left out become zero rather than the style's default.
QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// A symbol centred in a 20-point-wide frame, as the rows of the lists lead with.
QWidget* rowSymbol(const QString& symbol, const QColor& tint) {
    auto* frame = new QWidget;
    frame->setFixedWidth(20);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SymbolImage(symbol, 14, tint), 0, Qt::AlignCenter);
    return frame;
}

// A caption row and a card, 7 apart.
QWidget* section(QWidget* caption, QWidget* card) {
    auto* box = new QWidget;
    QVBoxLayout* layout = column(box, 7);
    layout->addWidget(caption);
    layout->addWidget(card);
    return box;
}

// Deletes the widgets a container holds; later, since a click inside one may have caused this.
void clearContainer(QWidget* container) {
    QLayout* layout = container->layout();
    // takeAt() removes the item from the layout and hands it over, so asking for index 0 again
    // moves on to the next one until null ends the loop. The container must already have a layout,
    // which stays in place to be filled again.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so without hiding, the old widget could still be
            // seen among its replacements.
            widget->hide();
            widget->deleteLater();
        }
        // The item merely refers to its widget: deleting it frees the layout's entry and leaves
        // the widget to deleteLater().
        delete item;
    }
}

// Up and down buttons for the maximum dimension, drawn at 0.8 of their size.
QWidget* stepper(CompressTool& tool) {
    // Turns null when the tool is destroyed, so a button pressed after that does nothing.
    QPointer<CompressTool> target(&tool);
    // The direction is multiplied by the step and the sum clamped: +1 at 2048 gives 2304, while -1
    // at 600 gives 344, which is raised to 512.
    QWidget* box = makeStepper([target](int direction) {
        if (target)
            target->setMaxDimension(std::clamp(target->maxDimension() + direction * kDimensionStep,
                                               CompressTool::kMinDimension, CompressTool::kMaxDimension));
    });
    box->setObjectName(QStringLiteral("maxDimensionStepper"));
    return box;
}

// The context bounds the connection's life: once it is destroyed, `assign` is not called any more.
// `on` is just the starting position; refresh() sets later ones from the tool.
FSwitch* boundSwitch(const QString& name, bool on, QObject* context, std::function<void(bool)> assign) {
    auto* toggle = new FSwitch(on, CompressView::green);
    toggle->setObjectName(name);
    QObject::connect(toggle, &FSwitch::switched, context, [assign](bool value) { assign(value); });
    return toggle;
}

// The source of an output whose type changed, which its name alone does not tell: "song.flac" and
// "song.mp3" give "song.m4a" and "song-1.m4a".
QString sourceText(const CompressResult& result) {
    // Compares what follows the last dot, ignoring case: "a.JPG" to "a.jpg" adds nothing, while
    // "song.flac" to "song.m4a" puts "from song.flac · " before the sizes.
    if (QFileInfo(result.source).suffix().compare(QFileInfo(result.name).suffix(), Qt::CaseInsensitive) == 0)
        return {};
    return QStringLiteral("from ") + result.source + QStringLiteral(" · ");
}

// Cuts off rather than rounds: 0.999 reads 99%, so a run does not show 100% before its progress
// gets there.
QString percentText(double fraction) {
    return QString::number(int(fraction * 100)) + '%';
}

} // namespace

CompressView::CompressView(CompressTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app) {
    auto* header = new PanelHeader(QStringLiteral("Compress"), std::nullopt);
    // Only the route changes here; nothing tells the tool to stop a run.
    connect(header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    QVBoxLayout* content = makeToolPageLayout(this, header);
    content->setSpacing(10);
    content->addWidget(makeDropZone());
    // An empty container that keeps its place in the page while rebuildSelected() replaces what is
    // inside. Its layout has to be set here, since clearContainer() and the rebuild both rely on
    // finding one.
    m_selected = new QWidget;
    m_selected->setObjectName(QStringLiteral("selected"));
    column(m_selected, 7);
    content->addWidget(m_selected);
    content->addWidget(makeProgressCard());
    content->addWidget(makeCompressButton());
    // Filled by rebuildResults() in the same way; the 10 separates the summary from the list below
    // it.
    m_results = new QWidget;
    m_results->setObjectName(QStringLiteral("results"));
    column(m_results, 10);
    content->addWidget(m_results);
    content->addWidget(makeImageSettings());
    content->addWidget(makeVideoQuality());
    content->addWidget(makeFootnote(
        QStringLiteral("lock.shield"),
        QStringLiteral("On-device. Quality affects JPEG/HEIC; PNGs shrink via resize. Saved beside "
                       "originals unless you enable replace.")));

    // A run changes the tool several times a file: the page follows once per turn of the event loop.
    connect(&m_tool, &QuinbleTool::changed, this, [this] {
        // The first change sets the flag and queues a pass; the following ones find it set and
        // return. Five changes within one turn thus cause one refresh, which reads the state left
        // by the last.
        if (std::exchange(m_refreshQueued, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before refreshing, so that a change raised during refresh() queues
                // another pass instead of being dropped.
                m_refreshQueued = false;
                refresh();
            },
            Qt::QueuedConnection);
    });
    // Both are called outright because refresh() would skip them for an empty tool: its empty
    // lists equal the empty ones on show, and the two containers would stay visible with nothing
    // in them.
    rebuildSelected();
    rebuildResults();
    refresh();
}

QWidget* CompressView::makeDropZone() {
    auto* zone = new DropZone(green);
    zone->setObjectName(QStringLiteral("dropZone"));
    connect(zone, &QAbstractButton::clicked, this, [this] { m_tool.chooseFiles(); });
    QPointer<CompressTool> tool(&m_tool);
    connect(zone, &DropZone::fileDropped, this, [tool](const QUrl& url) {
        // Each file on its own turn of the event loop, as if its load had just completed.
        QMetaObject::invokeMethod(
            tool.data(),
            [tool, url] {
                // The queued call is bound to the tool and not to the page, so a file dropped just
                // before the page goes away still reaches the queue.
                if (tool)
                    tool->add({url});
            },
            Qt::QueuedConnection);
    });
    return zone;
}

QWidget* CompressView::makeProgressCard() {
    m_progressCard = new RoundedSurface(Theme::fill4, Qt::transparent, 12);
    m_progressCard->setObjectName(QStringLiteral("progressCard"));
    QVBoxLayout* layout = column(m_progressCard, 8, {14, 14, 14, 14});
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_currentName = label(QString(), 12, QFont::Normal, Theme::textSecondary);
    m_currentName->setObjectName(QStringLiteral("currentName"));
    // The stretch gives the name all spare width and keeps the percentage at the right edge,
    // whatever the name's length.
    row->addWidget(m_currentName, 1);
    row->addSpacing(8);
    m_percent = label(QString(), 13, QFont::Bold, Theme::textPrimary);
    m_percent->setObjectName(QStringLiteral("percent"));
    row->addWidget(m_percent);
    layout->addLayout(row);
    m_bar = new QProgressBar;
    // Thousandths let the bar move more finely than the text: 0.4567 puts it at 456 while the
    // label reads 45%. refresh() multiplies by the same 1000, so the two must change together.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(4);
    QPalette palette = m_bar->palette();
    palette.setColor(QPalette::Highlight, green);
    m_bar->setPalette(palette);
    layout->addWidget(m_bar);
    return m_progressCard;
}

QWidget* CompressView::makeCompressButton() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(new SymbolImage(QStringLiteral("arrow.down.right.and.arrow.up.left"), 15, Qt::white));
    // Left blank here; refresh() writes the number of files into it.
    m_compressTitle = label(QString(), 13.5, QFont::Bold, Qt::white);
    row->addWidget(m_compressTitle);
    row->addStretch(1);
    auto* button = new SurfaceButton(row, green, 11);
    button->setObjectName(QStringLiteral("compressButton"));
    button->setFixedHeight(46);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The button is hidden a turn after a run begins, so a second click can still arrive; start()
    // ignores it while a run is on.
    connect(button, &QAbstractButton::clicked, this, [this] { m_tool.start(); });
    m_compressButton = button;
    return button;
}

QWidget* CompressView::makeImageSettings() {
    auto* card = new Card;
    // Copied into each handler below, which checks it before use, so a control moved after the
    // tool is gone has no effect.
    QPointer<CompressTool> tool(&m_tool);

    auto* qualityBlock = new QWidget;
    QVBoxLayout* quality = column(qualityBlock, 9, {14, 12, 14, 12});
    auto* qualityRow = new QHBoxLayout;
    qualityRow->addWidget(label(QStringLiteral("Quality"), 13, QFont::Medium, kLabel));
    qualityRow->addStretch(1);
    m_qualityValue = label(QString(), 13, QFont::Bold, Theme::textPrimary);
    m_qualityValue->setObjectName(QStringLiteral("qualityValue"));
    qualityRow->addWidget(m_qualityValue);
    quality->addLayout(qualityRow);
    m_slider = new VolumeSlider(float(m_tool.quality()), green);
    m_slider->setObjectName(QStringLiteral("quality"));
    // The moved value comes back through refresh(). Widening a float to double and narrowing it
    // again gives the same float, so the knob does not shift as long as the tool keeps the value
    // as given.
    connect(m_slider, &VolumeSlider::moved, this, [tool](float value) {
        if (tool)
            tool->setQuality(double(value));
    });
    quality->addWidget(m_slider);
    card->addWidget(qualityBlock);

    card->addWidget(new Hairline);
    m_resize = boundSwitch(QStringLiteral("resize"), m_tool.resizeEnabled(), this, [tool](bool on) {
        if (tool)
            tool->setResizeEnabled(on);
    });
    card->addWidget(new SettingRow(QStringLiteral("Resize large images"), std::nullopt, Theme::textMuted,
                                   std::nullopt, false, m_resize));

    // The row brings its own separator, so hiding it when resizing is off takes the line along and
    // does not leave two hairlines in a row.
    m_maxDimensionRow = new QWidget;
    m_maxDimensionRow->setObjectName(QStringLiteral("maxDimensionRow"));
    QVBoxLayout* dimensionColumn = column(m_maxDimensionRow, 0);
    dimensionColumn->addWidget(new Hairline);
    auto* dimension = new QHBoxLayout;
    dimension->setContentsMargins(14, 8, 14, 8);
    dimension->addWidget(label(QStringLiteral("Max dimension"), 13, QFont::Medium, kLabel));
    dimension->addStretch(1);
    m_maxDimensionValue = label(QString(), 12.5, QFont::Medium, Theme::textSecondary);
    m_maxDimensionValue->setObjectName(QStringLiteral("maxDimensionValue"));
    dimension->addWidget(m_maxDimensionValue);
    dimension->addWidget(stepper(m_tool));
    dimensionColumn->addLayout(dimension);
    card->addWidget(m_maxDimensionRow);

    card->addWidget(new Hairline);
    m_strip = boundSwitch(QStringLiteral("strip"), m_tool.stripMetadata(), this, [tool](bool on) {
        if (tool)
            tool->setStripMetadata(on);
    });
    card->addWidget(new SettingRow(QStringLiteral("Strip metadata"), std::nullopt, Theme::textMuted,
                                   std::nullopt, false, m_strip));
    card->addWidget(new Hairline);
    m_replace = boundSwitch(QStringLiteral("replace"), m_tool.replaceOriginals(), this, [tool](bool on) {
        if (tool)
            tool->setReplaceOriginals(on);
    });
    card->addWidget(new SettingRow(QStringLiteral("Replace originals"), std::nullopt, Theme::textMuted,
                                   std::nullopt, false, m_replace));
    return section(new SectionLabel(QStringLiteral("IMAGE SETTINGS")), card);
}

QWidget* CompressView::makeVideoQuality() {
    auto* card = new Card;
    const QList<MediaConverter::VideoQuality>& qualities = MediaConverter::allVideoQualities();
    for (qsizetype i = 0; i < qualities.size(); ++i) {
        // A copy, since the click handler below captures it and outlives the loop.
        const MediaConverter::VideoQuality quality = qualities[i];
        if (i > 0)
            card->addWidget(new Hairline);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(14, 8, 14, 8);
        row->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(label(MediaConverter::rawValue(quality), 13, QFont::Medium, kLabel));
        texts->addWidget(label(MediaConverter::label(quality), 11, QFont::Normal, Theme::textMuted));
        row->addLayout(texts, 1);
        row->addSpacing(8);
        auto* check = new SymbolImage(QStringLiteral("checkmark.circle.fill"), 16, green);
        // Keeps its place when hidden, so the rows do not shift.
        QSizePolicy policy = check->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        check->setSizePolicy(policy);
        row->addWidget(check);
        // Appended in the order of allVideoQualities(), one per entry; refresh() finds the check
        // of a quality by that same index.
        m_qualityChecks.append(check);
        auto* button = new SurfaceButton(row, Qt::transparent, 0);
        button->setObjectName(QStringLiteral("videoQuality.") + MediaConverter::rawValue(quality));
        // The click does not touch the check marks: they move when refresh() reads the choice back
        // from the tool.
        connect(button, &QAbstractButton::clicked, this,
                [this, quality] { m_tool.setVideoQuality(quality); });
        card->addWidget(button);
    }
    return section(new SectionLabel(QStringLiteral("VIDEO QUALITY")), card);
}

void CompressView::refresh() {
    // Ids stand for the rows, and their order counts too: a file added, removed or moved makes the
    // lists differ, and an unchanged queue keeps its widgets.
    QList<QUuid> picked;
    for (const PickedFile& file : m_tool.picked())
        picked.append(file.id);
    if (picked != m_shownPicked)
        rebuildSelected();
    // With A and B on show, A, B, C extends the list, while C alone, or an empty list, rebuilds
    // it. The first result must take the rebuild as well: an empty list is the start of any list,
    // so without the test of m_resultRows it would be appended to a card not made yet.
    QList<QUuid> results;
    for (const CompressResult& result : m_tool.results())
        results.append(result.id);
    // A run adds one result at a time: only its row is made, not the whole list again.
    if (m_resultRows && results.size() > m_shownResults.size() &&
        results.mid(0, m_shownResults.size()) == m_shownResults)
        appendResults();
    else if (results != m_shownResults)
        rebuildResults();

    const bool working = m_tool.isWorking();
    m_progressCard->setVisible(working);
    m_currentName->setText(m_tool.currentName().isEmpty() ? QStringLiteral("Preparing…")
                                                          : m_tool.currentName());
    m_percent->setText(percentText(m_tool.overallProgress()));
    // QProgressBar ignores a value outside its range, so 1.02 would leave the bar where it stood;
    // clamped, it fills the bar.
    m_bar->setValue(int(std::clamp(m_tool.overallProgress(), 0.0, 1.0) * 1000));
    const qsizetype count = m_tool.picked().size();
    // Takes turns with the progress card: during a run only the card shows, and with an empty
    // queue and no run neither does.
    m_compressButton->setVisible(!working && count > 0);
    m_compressTitle->setText(QStringLiteral("Compress %1 file%2").arg(count).arg(count == 1 ? "" : "s"));

    m_qualityValue->setText(percentText(m_tool.quality()));
    // Controls are written back from the tool on each pass, so an option changed elsewhere shows
    // here too.
    m_slider->setValue(float(m_tool.quality()));
    m_resize->setOn(m_tool.resizeEnabled());
    m_maxDimensionRow->setVisible(m_tool.resizeEnabled());
    m_maxDimensionValue->setText(QString::number(qint64(m_tool.maxDimension())) + QStringLiteral(" px"));
    m_strip->setOn(m_tool.stripMetadata());
    m_replace->setOn(m_tool.replaceOriginals());
    const QList<MediaConverter::VideoQuality>& qualities = MediaConverter::allVideoQualities();
    // Relies on m_qualityChecks holding one check for each quality, in this order.
    for (qsizetype i = 0; i < qualities.size(); ++i)
        m_qualityChecks[i]->setVisible(qualities[i] == m_tool.videoQuality());
}

void CompressView::rebuildSelected() {
    clearContainer(m_selected);
    // Emptied before the early return, so that with no files left the next refresh() compares
    // against an empty list and does not rebuild again.
    m_shownPicked.clear();
    const QList<PickedFile>& picked = m_tool.picked();
    m_selected->setVisible(!picked.isEmpty());
    if (picked.isEmpty())
        return;
    auto* caption = new QWidget;
    auto* captionRow = new QHBoxLayout(caption);
    captionRow->setContentsMargins(0, 0, 0, 0);
    captionRow->addWidget(new SectionLabel(QStringLiteral("SELECTED · %1").arg(picked.size())));
    captionRow->addStretch(1);
    auto* clearLabel = new QHBoxLayout;
    clearLabel->setContentsMargins(0, 0, 0, 0);
    clearLabel->addWidget(label(QStringLiteral("Clear"), 11, QFont::DemiBold, Theme::textFaint));
    auto* clear = new SurfaceButton(clearLabel, Qt::transparent, 0);
    clear->setObjectName(QStringLiteral("clear"));
    // The handler runs inside this button's own click, yet the rows are replaced later, from the
    // queued refresh().
    connect(clear, &QAbstractButton::clicked, this, [this] { m_tool.clear(); });
    captionRow->addWidget(clear);

    auto* rows = new LongColumn;
    for (qsizetype i = 0; i < picked.size(); ++i) {
        const PickedFile& file = picked[i];
        // Recorded along with the row, so the list of ids keeps matching what is on show.
        m_shownPicked.append(file.id);
        // Lines go between rows, not above the first: three files get two.
        if (i > 0)
            rows->append(new Hairline);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("picked.%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 9, 14, 9);
        line->setSpacing(10);
        line->addWidget(rowSymbol(file.isVideo() ? QStringLiteral("film") : QStringLiteral("photo"),
                                  Theme::textSecondary));
        line->addWidget(label(file.url.fileName(), 12.5, QFont::Normal, kFileName), 1);
        line->addSpacing(8);
        auto* removeLabel = new QHBoxLayout;
        removeLabel->setContentsMargins(0, 0, 0, 0);
        removeLabel->addWidget(new SymbolImage(QStringLiteral("xmark.circle.fill"), 13, kRemove));
        auto* remove = new SurfaceButton(removeLabel, Qt::transparent, 0);
        remove->setObjectName(QStringLiteral("remove.%1").arg(i));
        // The id is captured, not the index. After row 0 is removed, the row named 2 stands for
        // the tool's index 1 until the refresh, and an index would take out the wrong file.
        const QUuid id = file.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] { m_tool.remove(id); });
        line->addWidget(remove);
        rows->append(row);
    }
    auto* card = new Card;
    card->addWidget(rows);
    m_selected->layout()->addWidget(section(caption, card));
}

void CompressView::rebuildResults() {
    clearContainer(m_results);
    m_shownResults.clear();
    // The old column has just been marked for deletion. Null sends the next results through a
    // rebuild instead of into that column.
    m_resultRows = nullptr;
    const QList<CompressResult>& results = m_tool.results();
    m_results->setVisible(!results.isEmpty());
    if (results.isEmpty())
        return;

    auto* summary = new RoundedSurface(Theme::withOpacity(green, 0.12), Theme::withOpacity(green, 0.2), 12);
    summary->setObjectName(QStringLiteral("summary"));
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(14, 14, 14, 14);
    summaryRow->setSpacing(12);
    auto* circle = new RoundedSurface(Theme::withOpacity(green, 0.15), Qt::transparent, -1);
    circle->setFixedSize(40, 40);
    auto* circleLayout = new QHBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    circleLayout->addWidget(new SymbolImage(QStringLiteral("arrow.down"), 18, green), 0, Qt::AlignCenter);
    summaryRow->addWidget(circle);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    // Both texts start blank and are written by appendResults(). They go away with the summary, so
    // appendResults() may run only while a result card is on show, which refresh() checks through
    // m_resultRows.
    m_savedTotal = label({}, 15, QFont::Bold, Theme::textPrimary);
    m_savedTotal->setObjectName(QStringLiteral("savedTotal"));
    texts->addWidget(m_savedTotal);
    m_savedAverage = label({}, 11.5, QFont::Normal, kSummaryLine);
    m_savedAverage->setObjectName(QStringLiteral("savedAverage"));
    texts->addWidget(m_savedAverage);
    summaryRow->addLayout(texts, 1);
    m_results->layout()->addWidget(summary);

    auto* card = new Card;
    m_resultRows = new LongColumn;
    card->addWidget(m_resultRows);
    m_results->layout()->addWidget(section(new SectionLabel(QStringLiteral("RESULTS")), card));
    // With m_shownResults emptied above, this starts at 0 and makes every row.
    appendResults();
}

void CompressView::appendResults() {
    const QList<CompressResult>& results = m_tool.results();
    // Starts after the rows already there: with two on show and five results it makes rows 2, 3
    // and 4. The ids on show must be the first ones of the tool's list, in the same order.
    for (qsizetype i = m_shownResults.size(); i < results.size(); ++i) {
        m_shownResults.append(results[i].id);
        // The index counts over the whole list, so the first row added to an existing list still
        // gets its line.
        if (i > 0)
            m_resultRows->append(new Hairline);
        m_resultRows->append(resultRow(results[i], i));
    }
    // Files that grew count against the rest; a batch that grew as a whole says so.
    const qint64 saved = m_tool.totalSavedBytes();
    // The totals cover all results, not just the new rows. One file saving 3 MB and another
    // growing by 5 MB give -2 MB, shown as "Grew" and the size without its sign.
    m_savedTotal->setText((saved < 0 ? QStringLiteral("Grew ") : QStringLiteral("Saved ")) +
                          fileSizeText(std::abs(saved)));
    // This sign is judged apart from the total's, since each file weighs the same in the mean. A
    // 100 MB file down 10% and a 1 MB file up 50% average -20, "20% larger", though the bytes
    // still say "Saved". Failed files are left out of the mean and of the number.
    const int average = m_tool.averageSavedPercent();
    m_savedAverage->setText(QStringLiteral("%1% %2 across %3 files")
                                .arg(std::abs(average))
                                .arg(average < 0 ? QStringLiteral("larger") : QStringLiteral("smaller"))
                                .arg(m_tool.successfulCount()));
}

QWidget* CompressView::resultRow(const CompressResult& result, qsizetype index) const {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("result.%1").arg(index));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(10);
    line->addWidget(result.failed ? rowSymbol(QStringLiteral("xmark.circle.fill"), Theme::red)
                                  : rowSymbol(QStringLiteral("checkmark.circle.fill"), green));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(label(result.name, 12.5, QFont::Medium, Theme::textPrimary));
    // A failure comes first, then a note, and the sizes appear only when there is neither, so a
    // note takes the place of the sizes.
    const QString detail = result.failed ? failedText(QStringLiteral("Couldn’t compress"), result.reason)
                           : !result.note.isEmpty()
                               ? result.note
                               : sourceText(result) + fileSizeText(result.before) + QStringLiteral("  →  ") +
                                     fileSizeText(result.after);
    auto* detailLabel = label(detail, 11, QFont::Normal, Theme::textMuted);
    detailLabel->setObjectName(QStringLiteral("detail"));
    // A reason is read whole.
    detailLabel->setWordWrap(!result.reason.isEmpty() || !result.note.isEmpty());
    names->addWidget(detailLabel);
    line->addLayout(names, 1);
    line->addSpacing(8);
    // A failed file has no saving to show, and a note stands without a badge just as it stands
    // without sizes.
    if (!result.failed && result.note.isEmpty()) {
        // A file that grew is no saving: its badge says by how much, not in green.
        const int saved = result.savedPercent();
        // Judged by bytes, not by the percentage: should a tiny growth come out as 0 percent, the
        // badge is still orange and reads "+0%".
        const bool grew = result.savedBytes() < 0;
        auto* badge =
            new RoundedSurface(Theme::withOpacity(grew ? Theme::orange : green, 0.15), Qt::transparent, 6);
        badge->setObjectName(QStringLiteral("badge"));
        auto* badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(7, 3, 7, 3);
        // The sign tells the change in size, the reverse of the saving: -12 saved reads "+12%", 35
        // saved reads "-35%".
        auto* badgeText = label(grew ? QStringLiteral("+%1%").arg(-saved) : QStringLiteral("-%1%").arg(saved),
                                11, QFont::Bold, grew ? Theme::orangeSoft : kBadge);
        badgeText->setObjectName(QStringLiteral("badgeText"));
        badgeLayout->addWidget(badgeText);
        line->addWidget(badge);
    }
    return row;
}
