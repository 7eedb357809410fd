/*
 * Builds the Smart Notes page from the tool's state and hands clicks back to the tool. A change in
 * the tool queues one rebuild(), which discards the header and the scroll area and makes both
 * anew, with either the main face (recording, settings, history) or the face of one meeting
 * (summary, transcript). The face follows from m_showingSession and from whether the tool has a
 * summary. The scroll area is then fitted to its content, up to a cap taken from the screen, and
 * measured again when that content's layout changes. The rows are snapshots: what they show moves
 * on only with the next rebuild.
 */
#include "tools/smart-notes/SmartNotesDetailView.h"

#include "app/AppState.h"
#include "app/Route.h"
#include "tools/smart-notes/EngineDisplayName.h"
#include "tools/smart-notes/MeetingSession.h"
#include "ui/Card.h"
#include "ui/FSwitch.h"
#include "ui/Fonts.h"
#include "ui/Hairline.h"
#include "ui/NoticeRow.h"
#include "ui/PanelHeader.h"
#include "ui/RoundedSurface.h"
#include "ui/SectionLabel.h"
#include "ui/SettingRow.h"
#include "ui/Spinner.h"
#include "ui/SymbolImage.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// Purple marks what is chosen or can be pressed, red a recording or a failure, green a model that
// is on disk or in memory.
const QColor kPurple(0xBF, 0x5A, 0xF2);
const QColor kRed(0xFF, 0x45, 0x3A);
const QColor kGreen(0x30, 0xD1, 0x58);

// Spacing and margins are set even when they are zero, since a new layout would otherwise take the
// style's own.
QHBoxLayout* hbox(QWidget* owner, int spacing, const QMargins& margins = {}) {
    auto* layout = new QHBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// A null owner is allowed: the layout then belongs to nobody until addLayout() puts it into
// another one, as historyGroup() does with the texts of an unsaved meeting.
QVBoxLayout* vbox(QWidget* owner, int spacing, const QMargins& margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// A plain button whose whole rectangle takes clicks; its look is the widgets laid out inside it.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget* parent = nullptr)
        : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
    }
    // The size comes from the layout inside. Without a layout it is the invalid QSize, which Qt
    // reads as no recommendation.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    // Call it only after hasHeightForWidth() has answered true: that answer is false without a
    // layout, and here the layout is used unchecked.
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    // QAbstractButton leaves this pure virtual, so it must be defined; the child widgets paint
    // themselves.
    void paintEvent(QPaintEvent*) override {}
};

// The record card's large buttons: symbol and text in white, centred on a rounded fill.
class FilledButton : public QAbstractButton {
public:
    // recordCard() fills these fields by position in braces, so a field added or moved here shifts
    // the values there.
    struct Look {
        QString symbol;
        double symbolSize;
        QString text;
        double textSize;
        QFont::Weight textWeight;
        int spacing;
        int height;
        double radius;
        QColor fill;
    };
    explicit FilledButton(Look look)
        : m_look(std::move(look)) {
        // paintEvent() draws m_look.text, but the base class gets the text as well, because a
        // button's text serves as its accessible name.
        setText(m_look.text);
        setFixedHeight(m_look.height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    // Only the height is binding. The Expanding policy lets the button grow past the 200 to the
    // width of its card.
    QSize sizeHint() const override { return {200, m_look.height}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.fill);
        painter.drawRoundedRect(QRectF(rect()), m_look.radius, m_look.radius);
        const QFont font = uiFont(m_look.textSize, m_look.textWeight);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(m_look.text);
        const double box = symbolBoxSide(m_look.symbolSize);
        // Symbol, gap and text are centred as one block. With a width of 300, a box of 20, a gap
        // of 10 and a text of 120, left is 75: the symbol covers 75 to 95 and the text starts at
        // 105.
        const double left = (width() - box - m_look.spacing - textWidth) / 2;
        paintSymbol(painter, QRectF(left, (height() - box) / 2, box, box), m_look.symbol, m_look.symbolSize,
                    Qt::white);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // One unit more than the measured width keeps rounding from cutting the last letter.
        painter.drawText(QRectF(left + box + m_look.spacing, 0, textWidth + 1, height()), Qt::AlignVCenter,
                         m_look.text);
    }

private:
    Look m_look;
};

TextLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& color,
                 bool wraps = false) {
    auto* l = new TextLabel(text, size, weight, color);
    l->setWordWrap(wraps);
    return l;
}

// Text that may break after any slash or hyphen, so a folder's path wraps within the narrow panel.
QString breakablePath(QString text) {
    // The character put in is a zero-width space: it shows nothing but lets a line end there, so
    // "/a-b" may break after "/" and after "a-". The result is for display only; as a path it
    // would no longer name the same file, which is why saveUnsaved() gets the folder unchanged.
    return text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"))
        .replace(QLatin1Char('-'), QStringLiteral("-\u200B"));
}

// A labelled group: the caption above its content, 7 apart.
QWidget* group(QWidget* caption, QWidget* content) {
    // The layout makes the box the parent of caption and content, so they are deleted with it and
    // the caller gives both up.
    auto* box = new QWidget;
    QVBoxLayout* column = vbox(box, 7);
    column->addWidget(caption);
    column->addWidget(content);
    return box;
}

// Three rows get two hairlines, one before each row but the first; a single row gets none.
Card* cardOf(const QList<QWidget*>& rows) {
    auto* card = new Card;
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            card->addWidget(new Hairline);
        card->addWidget(rows[i]);
    }
    return card;
}

// The order matters: escaping comes first, then newlines become break tags. The other way round
// the tags themselves would be escaped and shown as text.
QString escaped(const QString& text) {
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString engineSubtitle(const QString& engine) {
    // The keys are the raw engine values that engineRow() receives, not the display names. An
    // engine without an entry gets an empty subtitle. The table is static, so it is filled once,
    // at the first call.
    static const QHash<QString, QString> subtitles = {
        {"Apple Speech", "Built-in · lowest memory"},
        {"Whisper", "Local model · loaded only while processing"},
        {"Apple Intelligence", "On-device · key sentences of the transcript"},
        {"Gemma 4 E4B", "Large local model · loaded only while summarizing"},
        {"Gemma 4 E2B", "Lighter local model · loaded only while summarizing"},
    };
    return subtitles.value(engine);
}

// One choice in a list of engines. The tick is placed while the row is built, so a click does not
// move it; it moves when a rebuild makes the rows again from the tool's new choice.
QWidget* engineRow(const QString& engine, bool chosen, const std::function<void()>& choose) {
    const QString name = engineDisplayName(engine);
    auto* row = new PlainButton;
    row->setAccessibleName(name);
    QHBoxLayout* line = hbox(row, 10, {14, 8, 14, 8});
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(label(name, 13, QFont::Medium, QColor(0xE5, 0xE5, 0xEA)));
    texts->addWidget(label(engineSubtitle(engine), 11, QFont::Normal, Theme::textMuted));
    line->addLayout(texts);
    line->addSpacing(8);
    line->addStretch(1);
    if (chosen)
        line->addWidget(new SymbolImage(QStringLiteral("checkmark.circle.fill"), 16, kPurple));
    // The row is also the context of the connection, so the callable is released together with the
    // row.
    QObject::connect(row, &QAbstractButton::clicked, row, choose);
    return row;
}

// "Cache" (white on a purple rounded fill, padded 11 × 5) and "Retry" (purple, no fill).
class LabelButton : public QAbstractButton {
public:
    // A fill of nullopt gives bare text: no background is painted and sizeHint() adds no padding.
    LabelButton(const QString& text, const QColor& color, const std::optional<QColor>& fill)
        : m_color(color)
        , m_fill(fill) {
        setText(text);
        setAccessibleName(text);
        setFont(uiFont(11, QFont::Bold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The Fixed size policy makes this the real size. A text measured at 30 × 14 gives 31 × 14,
    // the extra unit being for rounding; with a fill the padding of both sides is added, which
    // makes 53 × 24.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const QSize text(metrics.horizontalAdvance(this->text()) + 1, metrics.height());
        return m_fill ? text + QSize(22, 10) : text;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_fill) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(*m_fill);
            painter.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        painter.setPen(m_color);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_color;
    std::optional<QColor> m_fill;
};

QWidget* noticeRow(const QString& symbol, const QColor& tint, const QString& text, double fillOpacity) {
    auto* row =
        new NoticeRow(symbol, tint, text, Theme::textMuted, Theme::withOpacity(Qt::white, fillOpacity));
    row->setHasAction(false);
    return row;
}

} // namespace

SmartNotesDetailView::SmartNotesDetailView(SmartNotesTool& tool, AppState& app, MarkdownMaker markdown,
                                           QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app)
    , m_markdown(std::move(markdown))
    , m_column(vbox(this, 0)) {
    // This stretch stays the last item of the column: rebuild() inserts the header and the scroll
    // area in front of it, at 0 and 1, so spare height collects below them.
    m_column->addStretch(1);
    connect(&m_tool, &QuinbleTool::changed, this, [this] {
        // One rebuild per turn of the loop, however many fields changed together.
        if (m_rebuildQueued)
            return;
        // rebuild() clears the flag, also when it is called directly. A rebuild already queued
        // still runs then, and a later change may queue one more, which costs time but shows the
        // same state.
        m_rebuildQueued = true;
        // Queued on this view, so the call is dropped if the view is destroyed before the event
        // loop gets to it.
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    // Only the flag changes here; the meeting's face appears at the next rebuild. The other states
    // leave the flag as it is, so a face already open is not closed by them.
    connect(&m_tool, &SmartNotesTool::stateChanged, this, [this](SmartNotesTool::State state) {
        if (state == SmartNotesTool::State::done)
            m_showingSession = true;
    });
    // The header and the scroll area exist from here on, before the page is first shown.
    // m_historyWhole is not set yet, so this build makes only the first history rows.
    rebuild();
}

void SmartNotesDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // HISTORY shows what is on disk once the page is on screen, read off the GUI thread: the page
    // never waits for the disk.
    if (std::exchange(m_shownBefore, true)) {
        // std::exchange() answers the old value, false at the first show and true after it, so
        // this branch serves each later show.
        m_tool.refreshSessions();
        return;
    }
    // It opens with the rows of HISTORY that its first screen can show; the rest, below, follow.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_tool.refreshSessions();
            // From now on historyGroup() lists up to 25 sessions. A rebuild is needed here only if
            // the short list left some out; with fewer sessions both lists are the same, and later
            // changes bring their own rebuild.
            m_historyWhole = true;
            if (m_tool.sessions().size() > kFirstHistoryRows)
                rebuild();
        },
        Qt::QueuedConnection);
}

// Both halves are needed. The flag says that a meeting is wanted, and the summary must be there
// because header() and sessionFace() dereference it without a check of their own.
bool SmartNotesDetailView::showsSessionFace() const {
    return m_showingSession && m_tool.summary().has_value();
}

int SmartNotesDetailView::scrollAreaHeight() const {
    return m_scroll ? m_scroll->height() : 0;
}

// Leaves 120 of the screen's usable height free and stops at 860: a height of 900 gives 780, while
// 1080 gives 860 rather than 960. When no screen is known the cap is 780.
int SmartNotesDetailView::scrollCap(std::optional<int> visibleHeight) {
    return visibleHeight ? std::min(*visibleHeight - 120, 860) : 780;
}

// A content height of 0 counts as not measured and takes the whole cap. With a cap of 780, content
// of 500 gives 500, content of 1200 gives 780, and 0 gives 780.
int SmartNotesDetailView::scrollHeight(int cap, int contentHeight) {
    return std::min(cap, contentHeight != 0 ? contentHeight : cap);
}

QString SmartNotesDetailView::percentText(double fraction) {
    // Cut off, not rounded, so that 100% appears only for a complete fraction: 0.999 gives 99%.
    // NaN and infinity are sorted out first and give 0%, since clamp() lets NaN through and
    // converting that to int is undefined.
    const double percent = std::isfinite(fraction) ? std::trunc(std::clamp(fraction, 0.0, 1.0) * 100) : 0;
    return QString::number(static_cast<int>(percent)) + QLatin1Char('%');
}

QString SmartNotesDetailView::statusTitle(const ModelStatus& status,
                                          const std::optional<QString>& languageModel) {
    using Case = ModelStatus::Case;
    // No language model means the speech model, whose name is filled in here. Only the notLoaded
    // title then needs wording of its own.
    const QString name = languageModel.value_or(QStringLiteral("Whisper"));
    switch (status.kind) {
    case Case::notLoaded:
        return languageModel ? name + QStringLiteral(" not loaded")
                             : QStringLiteral("Whisper model not loaded");
    case Case::downloading:
        return QStringLiteral("Downloading ") + name + QStringLiteral("…");
    case Case::cached:
        return name + QStringLiteral(" cached");
    case Case::loading:
        return QStringLiteral("Loading ") + name + QStringLiteral("…");
    case Case::ready:
        return name + QStringLiteral(" ready");
    case Case::failed:
        return name + QStringLiteral(" unavailable");
    }
    // Each case above returns. A new Case needs a branch of its own, because running past the
    // switch is undefined behaviour.
    Q_UNREACHABLE();
}

void SmartNotesDetailView::rebuild() {
    // Cleared before anything is built, so that a change signalled from here on queues another
    // rebuild instead of being lost.
    m_rebuildQueued = false;
    // Read while the old area is still there. It is handed to the new scroll bar at the end, which
    // limits it to its own range.
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // Both pointers are null at the first call, from the constructor, and are skipped then.
    for (QWidget* old : {m_header, static_cast<QWidget*>(m_scroll)}) {
        if (!old)
            continue;
        // Taken out of the column and hidden at once: deletion waits for the event loop, and until
        // then the old widgets would share the page with the new ones.
        m_column->removeWidget(old);
        old->hide();
        // Later: the click that led here may still run inside the old widgets.
        old->deleteLater();
    }
    m_header = header();
    QWidget* content = showsSessionFace() ? sessionFace() : mainFace();
    content->setAttribute(Qt::WA_StyledBackground, false);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar, anything wider than the viewport is cut off. That is why long
    // paths get places to break and the detail text of a model row may shrink below its full
    // width.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    // The viewport paints no background, so the page's own shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(content);
    // The filter belongs to the content, not to the scroll area, so each new face has to be given
    // it again.
    content->installEventFilter(this);
    // Done before the area joins the column, which then lays it out with its fitted height from
    // the start.
    updateScrollHeight();
    m_column->insertWidget(0, m_header);
    m_column->insertWidget(1, m_scroll);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Only the content of the current scroll area counts. A replaced one may still send events until
// it is deleted, but no longer matches. The measuring is queued so that it runs after the content
// has dealt with the layout request; the event itself is passed on as usual.
bool SmartNotesDetailView::eventFilter(QObject* watched, QEvent* event) {
    // The content's measured height follows every layout change of the face shown.
    if (m_scroll && watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(
            this, [this] { updateScrollHeight(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void SmartNotesDetailView::updateScrollHeight() {
    QWidget* content = m_scroll ? m_scroll->widget() : nullptr;
    if (!content)
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int cap =
        scrollCap(screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt);
    // The panel's width until the page is laid out.
    const int width = isVisible() ? m_scroll->viewport()->width() : 360;
    // Brings the layout up to date now instead of at its next layout event, so that the
    // measurement below counts rows just added or changed.
    content->layout()->activate();
    // Wrapped text grows taller as the width shrinks, so the height must be asked for at the real
    // width. The size hint serves only content whose height does not depend on its width.
    const int measured =
        content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    m_scroll->setFixedHeight(scrollHeight(cap, measured));
}

QWidget* SmartNotesDetailView::header() {
    const bool session = showsSessionFace();
    auto* header =
        new PanelHeader(session ? m_tool.meetingTitle() : QStringLiteral("Smart Notes"), std::nullopt);
    // The face is captured by value. A header lives no longer than the face it was built with, so
    // the back button acts on what is on screen: from the main face it leaves for the dashboard,
    // from a meeting it returns to the main face.
    connect(header, &PanelHeader::back, this, [this, session] {
        if (!session) {
            m_app.setRoute(Route::dashboard());
            return;
        }
        // Cleared before newRecording(), so that a rebuild set off by that call already picks the
        // main face. The direct rebuild() afterwards shows it without waiting for a signal.
        m_showingSession = false;
        m_tool.newRecording();
        rebuild();
    });
    auto* pill = new RoundedSurface(kPurple, Qt::transparent, 6);
    QHBoxLayout* line = hbox(pill, 4, {7, 3, 7, 3});
    line->addWidget(new SymbolImage(QStringLiteral("sparkles"), 10, Qt::white));
    // The summary can be dereferenced here because session comes from showsSessionFace(), which
    // has checked for one.
    const QString text = session ? engineDisplayName(m_tool.summary()->engine) : QStringLiteral("On-device");
    TextLabel* pillText = label(text.toUpper(), 9.5, QFont::Bold, Qt::white);
    QFont font = pillText->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    pillText->setFont(font);
    line->addWidget(pillText);
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addTrailing(pill);
    return header;
}

QWidget* SmartNotesDetailView::mainFace() {
    auto* face = new QWidget;
    QVBoxLayout* column = vbox(face, 10, {16, 16, 16, 16});
    column->addWidget(recordCard());
    if (m_tool.errorMessage())
        column->addWidget(errorBanner());
    // The settings groups sit in a widget of their own so that they stand 14 apart, while the
    // parts of the face around them keep a distance of 10.
    auto* settings = new QWidget;
    QVBoxLayout* settingsColumn = vbox(settings, 14);
    settingsColumn->addWidget(transcriptionGroup());
    settingsColumn->addWidget(intelligenceGroup());
    settingsColumn->addWidget(storageGroup());
    column->addWidget(settings);
    // Any one of the three lists is enough to show the group. Looking only at sessions() would
    // hide a meeting that is not saved yet, or files that could not be read, from someone with no
    // other history.
    if (!m_tool.sessions().isEmpty() || !m_tool.unsaved().isEmpty() || !m_tool.unreadableSessions().isEmpty())
        column->addWidget(historyGroup());
    column->addWidget(noticeRow(QStringLiteral("lock.shield"), Theme::textFaint,
                                QStringLiteral("Audio is transcribed and summarized entirely on-device."),
                                0.025));
    // Keeps the parts at the top when the scroll area is taller than they are.
    column->addStretch(1);
    return face;
}

// The card holds the controls of exactly one state. Its buttons do not alter the card; they call
// the tool, whose change then builds the card for the next state.
QWidget* SmartNotesDetailView::recordCard() {
    auto* card = new RoundedSurface(Theme::withOpacity(kPurple, 0.1), Theme::withOpacity(kPurple, 0.25), 14);
    QVBoxLayout* column = vbox(card, 12, {15, 15, 15, 15});
    switch (m_tool.state()) {
    case SmartNotesTool::State::idle: {
        auto* start =
            new FilledButton({"record.circle", 18, "Start recording", 14, QFont::Bold, 10, 46, 11, kPurple});
        connect(start, &QAbstractButton::clicked, &m_tool, [this] { m_tool.start(); });
        column->addWidget(start);
        TextLabel* hint =
            label(QStringLiteral("Captures system audio + your mic, then summarizes on-device."), 11,
                  QFont::Normal, Theme::textMuted, true);
        hint->setAlignment(Qt::AlignHCenter);
        column->addWidget(hint);
        break;
    }
    case SmartNotesTool::State::recording: {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* dot = new RoundedSurface(kRed, Qt::transparent, -1);
        dot->setFixedSize(9, 9);
        line->addWidget(dot);
        // The time is plain text fixed at building, so the clock on screen advances only as often
        // as the page is rebuilt.
        line->addWidget(
            label(QStringLiteral("REC ") + m_tool.elapsedText(), 13, QFont::Bold, QColor(0xFF, 0x80, 0x77)));
        line->addStretch(1);
        column->addLayout(line);
        auto* stop =
            new FilledButton({"stop.fill", 15, "Stop & summarize", 13.5, QFont::Bold, 8, 44, 10, kRed});
        connect(stop, &QAbstractButton::clicked, &m_tool, &SmartNotesTool::stop);
        column->addWidget(stop);
        break;
    }
    case SmartNotesTool::State::processing: {
        auto* box = new QWidget;
        box->setFixedHeight(44);
        QHBoxLayout* line = hbox(box, 10);
        line->addStretch(1);
        line->addWidget(new Spinner);
        line->addWidget(label(m_tool.processingMessage(), 13, QFont::Medium, Theme::textSecondary, true));
        line->addStretch(1);
        column->addWidget(box);
        // Several meetings may wait: the card says which one this is, and what Cancel stops.
        if (const MeetingJourney* meeting = m_tool.processing()) {
            // The same text goes into the line and the Cancel button, so both name the same
            // meeting.
            const QString when = m_tool.meetingTimeText(meeting->date);
            QString about = QStringLiteral("Meeting of ") + when;
            // The place in the queue is added only when several meetings wait, as in "2 of 3"; a
            // single one shows just its time.
            if (m_tool.processingCount() > 1)
                about += QStringLiteral(" · %1 of %2")
                             .arg(m_tool.processingPosition())
                             .arg(m_tool.processingCount());
            TextLabel* name = label(about, 11, QFont::Normal, Theme::textMuted, true);
            name->setAlignment(Qt::AlignHCenter);
            column->addWidget(name);
            if (m_tool.canCancel()) {
                // The label is sized to its text and spells out the meeting, so it is clear which
                // of several Cancel would stop.
                auto* cancel = new LabelButton(QStringLiteral("Cancel processing the meeting of ") + when,
                                               kPurple, std::nullopt);
                connect(cancel, &QAbstractButton::clicked, &m_tool, &SmartNotesTool::cancelProcessing);
                column->addWidget(cancel, 0, Qt::AlignHCenter);
            }
        }
        break;
    }
    // The done signal also sets m_showingSession, so with a summary at hand the page shows the
    // meeting instead. This button serves the main face when there is none.
    case SmartNotesTool::State::done: {
        auto* again = new FilledButton(
            {"arrow.counterclockwise", 14, "New recording", 13, QFont::DemiBold, 8, 42, 10, kPurple});
        connect(again, &QAbstractButton::clicked, &m_tool, &SmartNotesTool::newRecording);
        column->addWidget(again);
        break;
    }
    }
    return card;
}

QWidget* SmartNotesDetailView::transcriptionGroup() {
    QList<QWidget*> rows;
    for (TranscriptionEngine engine : allTranscriptionEngines())
        rows.append(engineRow(rawValue(engine), engine == m_tool.transcriptionEngine(),
                              [this, engine] { m_tool.setTranscriptionEngine(engine); }));
    auto* box = new QWidget;
    QVBoxLayout* column = vbox(box, 7);
    column->addWidget(group(new SectionLabel(QStringLiteral("TRANSCRIPTION")), cardOf(rows)));
    // Of the transcription engines only Whisper gets a status card. Passing nullopt for the
    // language model tells modelStatusRow() to use the wording for speech.
    if (m_tool.transcriptionEngine() == TranscriptionEngine::whisper)
        column->addWidget(cardOf(
            {modelStatusRow(m_tool.whisperStatus(), std::nullopt, [this] { m_tool.downloadWhisper(); })}));
    return box;
}

QWidget* SmartNotesDetailView::intelligenceGroup() {
    QList<QWidget*> rows;
    for (MeetingSummarizer::Engine engine : MeetingSummarizer::allEngines())
        rows.append(engineRow(MeetingSummarizer::rawValue(engine), engine == m_tool.intelligenceEngine(),
                              [this, engine] { m_tool.setIntelligenceEngine(engine); }));
    auto* box = new QWidget;
    QVBoxLayout* column = vbox(box, 7);
    column->addWidget(group(new SectionLabel(QStringLiteral("INTELLIGENCE")), cardOf(rows)));
    // The engines other than appleIntelligence share one status and one download call. Only the
    // name in the title tells them apart, and it is taken from the engine chosen now.
    if (m_tool.intelligenceEngine() != MeetingSummarizer::Engine::appleIntelligence)
        column->addWidget(cardOf(
            {modelStatusRow(m_tool.mlxStatus(), MeetingSummarizer::rawValue(m_tool.intelligenceEngine()),
                            [this] { m_tool.downloadGemma(); })}));
    return box;
}

// Shows a model's status in one of five layouts; notLoaded and failed share the first. The row is
// not updated in place: progress and changes of status reach it through a rebuild.
QWidget* SmartNotesDetailView::modelStatusRow(const ModelStatus& status,
                                              const std::optional<QString>& languageModel,
                                              const std::function<void()>& download) {
    using Case = ModelStatus::Case;
    const bool speech = !languageModel;
    auto* row = new QWidget;
    const QString title = statusTitle(status, languageModel);
    switch (status.kind) {
    case Case::notLoaded:
    case Case::failed: { // layout A
        QHBoxLayout* line = hbox(row, 10, {14, 11, 14, 11});
        // The two cases differ in symbol, detail text and button, yet both buttons call the same
        // download: "Retry" simply asks for it again.
        const bool failed = status.is(Case::failed);
        line->addWidget(failed ? new SymbolImage(QStringLiteral("exclamationmark.triangle.fill"), 13, kRed)
                               : new SymbolImage(QStringLiteral("arrow.down.circle"), 15, kPurple));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(label(title, 12.5, QFont::Medium, Theme::textPrimary));
        const QString detail =
            failed   ? status.message
            : speech ? QStringLiteral("Base model · cached on disk · loaded only while processing")
                     : QStringLiteral("Cached on disk; loaded only while summarizing");
        TextLabel* second = label(detail, 11, QFont::Normal, Theme::textMuted);
        second->setMinimumWidth(0);
        // With the Ignored policy the text's own width makes no demand on the row. A long failure
        // message is then cut short instead of pushing the button out of the narrow panel.
        second->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(second);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        auto* button = failed ? new LabelButton(QStringLiteral("Retry"), kPurple, std::nullopt)
                              : new LabelButton(QStringLiteral("Cache"), Qt::white, kPurple);
        // The button is the context, so the copy of download it holds goes when the row is
        // deleted.
        QObject::connect(button, &QAbstractButton::clicked, button, download);
        line->addWidget(button);
        break;
    }
    case Case::downloading: { // layout B
        QVBoxLayout* column = vbox(row, 7, {14, 11, 14, 11});
        auto* line = new QHBoxLayout;
        line->addWidget(label(title, 12, QFont::Normal, Theme::textSecondary));
        line->addStretch(1);
        line->addWidget(label(percentText(status.fraction), 12, QFont::Bold, Theme::textPrimary));
        column->addLayout(line);
        auto* bar = new QProgressBar;
        bar->setRange(0, 1000);
        // The bar counts in thousandths and so moves more finely than the percentage: 0.4567 sets
        // it to 456 while the text reads 45%. As in percentText(), values outside 0 to 1 are
        // clamped and those that are not finite give 0.
        bar->setValue(std::isfinite(status.fraction) ? int(std::clamp(status.fraction, 0.0, 1.0) * 1000) : 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        // palette() hands out a constant reference, so the colour is changed in a copy, which must
        // be set back to take effect.
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, kPurple);
        bar->setPalette(palette);
        column->addWidget(bar);
        break;
    }
    // This layout and the two after it have no button, as there is no download left to start.
    case Case::cached: { // layout C
        QHBoxLayout* line = hbox(row, 8, {14, 11, 14, 11});
        line->addWidget(new SymbolImage(QStringLiteral("externaldrive.fill"), 13, kGreen));
        line->addWidget(label(title, 12.5, QFont::Medium, Theme::textPrimary));
        line->addStretch(1);
        line->addWidget(label(QStringLiteral("loads on use"), 11, QFont::Normal, Theme::textMuted));
        break;
    }
    // No percentage here: the status carries a fraction only while downloading, so a spinner has
    // to do.
    case Case::loading: { // layout D
        QHBoxLayout* line = hbox(row, 8, {14, 11, 14, 11});
        line->addWidget(new Spinner);
        line->addWidget(label(title, 12, QFont::Normal, Theme::textSecondary));
        line->addStretch(1);
        break;
    }
    case Case::ready: { // layout E
        QHBoxLayout* line = hbox(row, 8, {14, 11, 14, 11});
        line->addWidget(new SymbolImage(QStringLiteral("checkmark.circle.fill"), 14, kGreen));
        line->addWidget(label(title, 12.5, QFont::Medium, Theme::textPrimary));
        line->addStretch(1);
        break;
    }
    }
    return row;
}

QWidget* SmartNotesDetailView::storageGroup() {
    auto* keep = new FSwitch(m_tool.keepRecordings(), kPurple);
    connect(keep, &FSwitch::switched, &m_tool, &SmartNotesTool::setKeepRecordings);
    QList<QWidget*> rows{new SettingRow(QStringLiteral("Keep recordings"),
                                        QStringLiteral("Save audio to a Quinble folder instead of deleting"),
                                        Theme::textMuted, std::nullopt, false, keep)};
    // The folder row exists only while recordings are kept. Turning the switch does not add or
    // remove it here; the rebuild after the tool's change does.
    if (m_tool.keepRecordings()) {
        auto* show = new PlainButton;
        show->setAccessibleName(QStringLiteral("Show recordings"));
        QHBoxLayout* line = hbox(show, 0, {14, 10, 14, 10});
        line->addWidget(label(QStringLiteral("Show recordings"), 13, QFont::Medium, kPurple));
        line->addStretch(1);
        line->addWidget(new SymbolImage(QStringLiteral("folder"), 13, kPurple));
        connect(show, &QAbstractButton::clicked, &m_tool, &SmartNotesTool::showRecordingsFolder);
        rows.append(show);
    }
    return group(new SectionLabel(QStringLiteral("STORAGE")), cardOf(rows));
}

// Builds the rows in three parts: unsaved meetings, then saved sessions, then one row for the
// files that could not be read. mainFace() calls it only when one of these has something to show,
// so the card is not empty.
QWidget* SmartNotesDetailView::historyGroup() {
    QList<QWidget*> rows;
    const QLocale locale;
    // The index reads its dates back in UTC, so they are converted before the day and the time are
    // taken. Near midnight the day changes too: 23:30 UTC is 00:30 of the next day one hour
    // further east. The date has a fixed pattern, the time follows the locale.
    const auto when = [&locale](const QDateTime& date) {
        const QDateTime local = date.toLocalTime();
        return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
               locale.toString(local.time(), QLocale::ShortFormat);
    };
    // Meetings that could not be saved come first, with where they are kept until they are.
    for (const UnsavedMeeting& meeting : m_tool.unsaved()) {
        auto* row = new QWidget;
        QHBoxLayout* line = hbox(row, 10, {14, 9, 14, 9});
        QVBoxLayout* texts = vbox(nullptr, 1);
        // An unsaved meeting may have no session yet, and so no title; a general word stands in
        // for it.
        const QString title = meeting.session ? meeting.session->title : QStringLiteral("Meeting");
        texts->addWidget(label(title, 13, QFont::Medium, Theme::textPrimary));
        // The folder may break after any slash or hyphen: the panel is narrow.
        QString folder = meeting.folder;
        folder.replace(QLatin1Char('/'), QStringLiteral("/\u200B"))
            .replace(QLatin1Char('-'), QStringLiteral("-\u200B"));
        texts->addWidget(label(
            when(meeting.date) + QStringLiteral(" · ") + MeetingSession::durationText(meeting.duration) +
                QStringLiteral(" · Not saved yet, kept in ") + breakablePath(meeting.folder),
            11, QFont::Normal, Theme::orange, true));
        line->addLayout(texts, 1);
        auto* save = new LabelButton(QStringLiteral("Save"), kPurple, std::nullopt);
        save->setAccessibleName(QStringLiteral("Save ") + title);
        // The folder is copied into the handler, because meeting refers into the tool's list,
        // which may have changed by the time of the click. The folder is also what tells the tool
        // which meeting to save.
        connect(save, &QAbstractButton::clicked, this,
                [this, folder = meeting.folder] { m_tool.saveUnsaved(folder); });
        line->addWidget(save);
        rows.append(row);
    }
    // mid() takes what there is when the list is shorter than the limit. SessionIndex sorts newest
    // first, so it is the older meetings that get no row.
    for (const SessionIndex::Entry& session :
         m_tool.sessions().mid(0, m_historyWhole ? 25 : kFirstHistoryRows)) {
        auto* row = new QWidget;
        QHBoxLayout* line = hbox(row, 10, {14, 9, 14, 9});
        // Opening and deleting are two buttons side by side, not one inside the other, so a click
        // on the trash cannot also open the meeting.
        auto* open = new PlainButton;
        open->setAccessibleName(session.title);
        QVBoxLayout* texts = vbox(open, 1);
        texts->addWidget(label(session.title, 13, QFont::Medium, Theme::textPrimary));
        texts->addWidget(label(when(session.date) + QStringLiteral(" · ") + session.durationText() +
                                   QStringLiteral(" · ") + engineDisplayName(session.engine),
                               11, QFont::Normal, Theme::textMuted));
        // Takes all the width the trash leaves, so the empty space beside a short title opens the
        // meeting too.
        open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The entry is captured by value, since opening or deleting may replace the tool's list
        // while the handler still needs it.
        connect(open, &QAbstractButton::clicked, this, [this, session] {
            // One that cannot be opened says why on this face.
            if (m_tool.openSession(session))
                m_showingSession = true;
            // Runs in both cases: on success it brings up the meeting's face, on failure it shows
            // the tool's error message on this one.
            rebuild();
        });
        line->addWidget(open, 1);
        auto* trash = new PlainButton;
        trash->setAccessibleName(QStringLiteral("Delete ") + session.title);
        hbox(trash, 0)->addWidget(new SymbolImage(QStringLiteral("trash"), 12, Theme::textFaint));
        // The click only tells the tool; the row stays until a rebuild finds the session gone from
        // the list.
        connect(trash, &QAbstractButton::clicked, this, [this, session] { m_tool.deleteSession(session); });
        line->addWidget(trash);
        rows.append(row);
    }
    if (!m_tool.unreadableSessions().isEmpty())
        rows.append(unreadableRow());
    return group(new SectionLabel(QStringLiteral("HISTORY")), cardOf(rows));
}

// Saved meetings whose files could not be read are named, so that none is missing without a word.
QWidget* SmartNotesDetailView::unreadableRow() {
    const QList<SessionIndex::Unreadable>& unreadable = m_tool.unreadableSessions();
    constexpr qsizetype kNamed = 3;
    QStringList named;
    for (const SessionIndex::Unreadable& file : unreadable.mid(0, kNamed))
        named.append(file.path + QStringLiteral(" (") + file.reason + QLatin1Char(')'));
    // Keeps the row short when a whole folder is unreadable: of five files three are named with
    // their reasons, followed by "and 2 more".
    if (unreadable.size() > kNamed)
        named.append(QStringLiteral("and %1 more").arg(unreadable.size() - kNamed));
    // arg() fills in the count before the names are joined on, so a percent sign in a path is not
    // taken for a placeholder.
    const QString text =
        (unreadable.size() == 1
             ? QStringLiteral("A saved meeting couldn’t be read: ")
             : QStringLiteral("%1 saved meetings couldn’t be read: ").arg(unreadable.size())) +
        named.join(QStringLiteral(", ")) + QLatin1Char('.');
    auto* row = new QWidget;
    QHBoxLayout* line = hbox(row, 10, {14, 9, 14, 9});
    line->addWidget(label(breakablePath(text), 11, QFont::Normal, Theme::orange, true), 1);
    return row;
}

// Needs an error message to be set; both faces check for one before they call this.
QWidget* SmartNotesDetailView::errorBanner() {
    return noticeRow(QStringLiteral("exclamationmark.triangle.fill"), Theme::orange,
                     breakablePath(*m_tool.errorMessage()), 0.04);
}

// Called only when showsSessionFace() is true, which is what lets the summary be dereferenced
// below. The transcript may be empty, and its group is left out then.
QWidget* SmartNotesDetailView::sessionFace() {
    auto* face = new QWidget;
    QVBoxLayout* column = vbox(face, 10, {16, 16, 16, 16});
    // A meeting that could not be saved must say so where its result shows.
    if (m_tool.errorMessage())
        column->addWidget(errorBanner());
    column->addWidget(summaryGroup(*m_tool.summary()));
    if (!m_tool.transcript().isEmpty())
        column->addWidget(transcriptGroup());
    column->addStretch(1);
    return face;
}

QWidget* SmartNotesDetailView::summaryGroup(const MeetingSummary& summary) {
    auto* top = new QWidget;
    QHBoxLayout* line = hbox(top, 12);
    line->addWidget(
        new SectionLabel(QStringLiteral("SUMMARY · ") + engineDisplayName(summary.engine).toUpper()));
    line->addStretch(1);
    auto* again = new PlainButton;
    again->setAccessibleName(QStringLiteral("Re-summarize"));
    QHBoxLayout* againLine = hbox(again, 4);
    againLine->addWidget(new SymbolImage(QStringLiteral("arrow.clockwise"), 11, kPurple));
    againLine->addWidget(label(QStringLiteral("Re-summarize"), 11, QFont::DemiBold, kPurple));
    connect(again, &QAbstractButton::clicked, &m_tool, &SmartNotesTool::resummarize);
    line->addWidget(again);
    auto* copy = new PlainButton;
    copy->setAccessibleName(QStringLiteral("Copy summary"));
    hbox(copy, 0)->addWidget(new SymbolImage(QStringLiteral("doc.on.doc"), 12, Theme::textFaint));
    connect(copy, &QAbstractButton::clicked, &m_tool, &SmartNotesTool::copySummary);
    line->addWidget(copy);

    auto* card = new RoundedSurface(Theme::fill4, Qt::transparent, 12);
    QVBoxLayout* column = vbox(card, 10, {14, 14, 14, 14});
    // The function given to the constructor turns the summary's Markdown into a widget, so this
    // view does no parsing itself.
    column->addWidget(m_markdown(summary.summary, kPurple));
    // Without action items the dividing line is left out too, so the card does not end in an empty
    // section.
    if (!summary.actionItems.isEmpty()) {
        column->addWidget(new Hairline);
        for (const QString& item : summary.actionItems) {
            auto* itemLine = new QHBoxLayout;
            itemLine->setSpacing(8);
            // Aligned to the top, so the tick stays beside the first line of an item that wraps.
            itemLine->addWidget(new SymbolImage(QStringLiteral("checkmark.circle.fill"), 14, kPurple), 0,
                                Qt::AlignTop);
            itemLine->addWidget(label(item, 12.5, QFont::Normal, QColor(0xD7, 0xD7, 0xDC), true), 1);
            column->addLayout(itemLine);
        }
    }
    auto* box = new QWidget;
    QVBoxLayout* stack = vbox(box, 7);
    stack->addWidget(top);
    stack->addWidget(card);
    return box;
}

QWidget* SmartNotesDetailView::transcriptGroup() {
    auto* card = new RoundedSurface(Theme::fill4, Qt::transparent, 12);
    QVBoxLayout* column = vbox(card, 8, {14, 14, 14, 14});
    for (const TranscriptLine& line : m_tool.transcript()) {
        // Text from outside is escaped run by run; only the speaker's colour is markup.
        const QString color =
            line.speaker == QLatin1String("You") ? QStringLiteral("#7DA8FF") : QStringLiteral("#C9B3DE");
        // All three values go in with a single arg() call, which fills the places in one pass.
        // With chained calls, a "%3" inside the speaker's name would be replaced by the text that
        // follows.
        auto* text =
            new QLabel(QStringLiteral("<span style=\"font-weight:600; color:%1\">%2:&nbsp;&nbsp;</span>"
                                      "<span style=\"color:#A6A6AE\">%3</span>")
                           .arg(color, escaped(line.speaker), escaped(line.text)));
        // Set outright, so that Qt does not guess from the content whether the text is plain or
        // rich.
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setFont(uiFont(12));
        column->addWidget(text);
    }
    return group(new SectionLabel(QStringLiteral("TRANSCRIPT")), card);
}
