/*
 * Draws the convert page and keeps it in step with the tool. Clicks on categories, chips and the
 * choose button only call the ConvertTool, whose changed() signal then runs refresh. refresh
 * compares the tool's category and jobs with the copies last drawn, and rebuilds the chips or the
 * queue only when they differ. The constructor has to build the bar, the chip row and the queue
 * container before the first refresh, which uses all three.
 */
#include "tools/media/ConvertView.h"

#include "app/AppState.h"
#include "tools/capture/SurfaceButton.h"
#include "tools/media/ConvertTool.h"
#include "ui/Card.h"
#include "ui/Chip.h"
#include "ui/Fonts.h"
#include "ui/Footnote.h"
#include "ui/Hairline.h"
#include "ui/PanelHeader.h"
#include "ui/RoundedSurface.h"
#include "ui/SectionLabel.h"
#include "ui/Spinner.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QColor kDone{50, 215, 75};

// The order here is the order of the chips, and refresh pairs the two by index. The strings go to
// the tool unchanged, so they must be the ones it compares with: "jpeg", not "jpg".
QStringList formatsOf(ConvertTool::Category category) {
    switch (category) {
    case ConvertTool::Category::video:
        return {"mp4", "mov", "m4v"};
    case ConvertTool::Category::audio:
        return {"m4a", "wav", "aiff", "caf"};
    case ConvertTool::Category::image:
        return {"png", "jpeg", "heic", "tiff"};
    }
    Q_UNREACHABLE();
}

// One segment of the category bar: 32 high, its text semibold and primary on a faint fill when
// selected, medium and secondary on nothing otherwise.
class CategoryButton : public QAbstractButton {
public:
    explicit CategoryButton(const QString& text) {
        setText(text);
        setFixedHeight(32);
        // The text's width has no say, so with the equal stretch given in makeCategoryBar the
        // segments share the bar evenly.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    // refresh calls this for each button on every change of the tool, so an unchanged state
    // returns without a repaint.
    void setSelected(bool selected) {
        if (selected == m_selected)
            return;
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    // QAbstractButton draws nothing itself, so the fill and the text both come from here. Hover
    // and press have no look of their own.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::withOpacity(Qt::white, 0.08));
            painter.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        painter.setFont(uiFont(12.5, m_selected ? QFont::DemiBold : QFont::Medium));
        painter.setPen(m_selected ? Theme::textPrimary : Theme::textSecondary);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_selected = false;
};

// The mark is made without a parent; the row's layout it is added to gives it one, and it is
// deleted with the row.
QWidget* statusMark(JobStatus status) {
    switch (status) {
    case JobStatus::running: {
        auto* spinner = new Spinner;
        spinner->setObjectName(QStringLiteral("spinner"));
        return spinner;
    }
    case JobStatus::done:
        return new SymbolImage(QStringLiteral("checkmark.circle.fill"), 15, kDone);
    case JobStatus::failed:
        return new SymbolImage(QStringLiteral("xmark.circle.fill"), 15, Theme::red);
    }
    Q_UNREACHABLE();
}

} // namespace

ConvertView::ConvertView(ConvertTool& tool, AppState& app, const QColor& accent, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app)
    , m_accent(accent) {
    auto* header = new PanelHeader(QStringLiteral("Convert"), std::nullopt);
    connect(header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    QVBoxLayout* content = makeToolPageLayout(this, header);
    content->setSpacing(10);
    content->addWidget(makeCategoryBar());
    content->addWidget(makeFormats());
    content->addWidget(makeChooseButton());
    // This container stays for the life of the page. rebuildQueue replaces only what is inside it
    // and hides it while there are no jobs.
    m_queue = new QWidget;
    m_queue->setObjectName(QStringLiteral("queue"));
    auto* queue = new QVBoxLayout(m_queue);
    queue->setContentsMargins(0, 0, 0, 0);
    queue->setSpacing(7);
    content->addWidget(m_queue);
    content->addWidget(makeFootnote(
        QStringLiteral("bolt.fill"),
        QStringLiteral(
            "Runs locally with FFmpeg and libvips — no uploads. Output saved beside the original.")));

    connect(&m_tool, &QuinbleTool::changed, this, &ConvertView::refresh);
    // Needed besides refresh: with no jobs, m_shownJobs already equals the tool's list, so refresh
    // would skip the queue and the empty container would stay visible, taking up spacing.
    rebuildQueue();
    refresh();
}

QWidget* ConvertView::makeCategoryBar() {
    auto* bar = new RoundedSurface(Theme::fill4, Qt::transparent, 9);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    for (ConvertTool::Category category : ConvertTool::allCategories()) {
        auto* button = new CategoryButton(ConvertTool::rawValue(category));
        button->setObjectName(QStringLiteral("category.") + ConvertTool::rawValue(category));
        connect(button, &QAbstractButton::clicked, this, [this, category] { m_tool.setCategory(category); });
        row->addWidget(button, 1);
        // Kept in the order of allCategories, which refresh relies on to match a button with its
        // category by index.
        m_categoryButtons.append(button);
    }
    return bar;
}

QWidget* ConvertView::makeFormats() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new SectionLabel(QStringLiteral("OUTPUT FORMAT")));
    // Left empty here; the first refresh fills it through rebuildChips.
    m_chipRow = new QHBoxLayout;
    m_chipRow->setSpacing(8);
    column->addLayout(m_chipRow);
    return box;
}

QWidget* ConvertView::makeChooseButton() {
    auto* label = new QHBoxLayout;
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(10);
    // Equal stretches on both sides keep the symbol and the text together in the middle.
    label->addStretch(1);
    label->addWidget(new SymbolImage(QStringLiteral("folder.badge.plus"), 16, Qt::white));
    label->addWidget(new TextLabel(QStringLiteral("Choose files to convert"), 13.5, QFont::Bold, Qt::white));
    label->addStretch(1);
    auto* button = new SurfaceButton(label, m_accent, 11);
    button->setObjectName(QStringLiteral("choose"));
    button->setFixedHeight(46);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QAbstractButton::clicked, this, [this] { m_tool.chooseFiles(); });
    return button;
}

void ConvertView::refresh() {
    const QList<ConvertTool::Category> categories = ConvertTool::allCategories();
    // The list holds base pointers because CategoryButton is known only in this file. The cast
    // holds as long as makeCategoryBar adds nothing else to it.
    for (qsizetype i = 0; i < categories.size(); ++i)
        static_cast<CategoryButton*>(m_categoryButtons[i])->setSelected(categories[i] == m_tool.category());
    // The initial -1 matches no category, so the first call builds the chips. This must come
    // before the loop below: going from audio to video with the old chips, four chips would index
    // a list of three formats.
    if (int(m_tool.category()) != m_shownCategory)
        rebuildChips();
    const QStringList formats = formatsOf(m_tool.category());
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(formats[i] == m_tool.currentFormat());
    // Compares every field of every job, so a new status or detail also rebuilds the queue, while
    // a mere change of format leaves it alone.
    if (m_tool.jobs() != m_shownJobs)
        rebuildQueue();
}

void ConvertView::rebuildChips() {
    m_shownCategory = int(m_tool.category());
    for (Chip* chip : m_chips) {
        m_chipRow->removeWidget(chip);
        // A chip deleted later is still a child of the box until then, and would show among the
        // new ones if it were not hidden.
        chip->hide();
        // Later: the click that changed the category may still run inside a chip.
        chip->deleteLater();
    }
    m_chips.clear();
    for (const QString& format : formatsOf(m_tool.category())) {
        // Upper case is for the label only; the object name and the click keep the tool's own
        // spelling.
        auto* chip = new Chip(format.toUpper(), format == m_tool.currentFormat(), m_accent);
        chip->setObjectName(QStringLiteral("format.") + format);
        connect(chip, &QAbstractButton::clicked, this, [this, format] {
            // Reading the category at the click is enough, since the chips are rebuilt whenever it
            // changes. The chip is not marked here: the setter emits changed(), and refresh moves
            // the selection.
            switch (m_tool.category()) {
            case ConvertTool::Category::video:
                m_tool.setVideoFormat(format);
                break;
            case ConvertTool::Category::audio:
                m_tool.setAudioFormat(format);
                break;
            case ConvertTool::Category::image:
                m_tool.setImageFormat(format);
                break;
            }
        });
        m_chipRow->addWidget(chip, 1);
        m_chips.append(chip);
    }
}

void ConvertView::rebuildQueue() {
    QLayout* column = m_queue->layout();
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The loop ends when the layout is empty and takeAt returns null.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<ConvertJob>& jobs = m_tool.jobs();
    // A copy, because jobs() refers to the tool's live list, and comparing that with itself would
    // never show a difference.
    m_shownJobs = jobs;
    m_queue->setVisible(!jobs.isEmpty());
    if (jobs.isEmpty())
        return;
    column->addWidget(new SectionLabel(QStringLiteral("QUEUE")));
    auto* card = new Card;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const ConvertJob& job = jobs[i];
        // Lines go between rows only: three jobs get two.
        if (i > 0)
            card->addWidget(new Hairline);
        auto* row = new QWidget;
        // Numbered by position, so the newest job is "job.0" and a row's number grows as files are
        // added above it.
        row->setObjectName(QStringLiteral("job.%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 11, 14, 11);
        line->setSpacing(10);
        line->addWidget(statusMark(job.status), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new TextLabel(job.name, 12.5, QFont::Medium, Theme::textPrimary);
        name->setObjectName(QStringLiteral("name"));
        texts->addWidget(name);
        auto* detail = new TextLabel(job.detail, 11, QFont::Normal, Theme::textMuted);
        detail->setObjectName(QStringLiteral("detail"));
        // A failure's reason is read whole.
        detail->setWordWrap(job.status == JobStatus::failed);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        card->addWidget(row);
    }
    column->addWidget(card);
}
