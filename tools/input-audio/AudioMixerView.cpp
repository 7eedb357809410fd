/*
 * Shows the output device with its master slider and a row for each application playing audio. The
 * tool holds the state: sliders and buttons call it, and its changed signal leads back to refresh,
 * which writes the current values into the widgets. Rows are matched to streams by position, which
 * works because they are rebuilt whenever the sequence of ids differs. The tool is monitored only
 * while this page is shown.
 */
#include "tools/input-audio/AudioMixerView.h"

#include "app/AppState.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioDevices.h"
#include "tools/input-audio/AudioMixerTool.h"
#include "tools/input-audio/DevicePicker.h"
#include "tools/input-audio/StreamRow.h"
#include "tools/input-audio/VolumeSlider.h"
#include "ui/Card.h"
#include "ui/Hairline.h"
#include "ui/IconTile.h"
#include "ui/PanelHeader.h"
#include "ui/SectionLabel.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

AudioMixerView::AudioMixerView(AudioMixerTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app) {
    auto* header = new PanelHeader(QStringLiteral("Audio Mixer"), std::nullopt);
    connect(header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });

    // Both cards are built once and stay in the page; refresh shows one and hides the other.
    m_empty = makeEmptyCard();
    auto* streamsCard = new Card;
    m_streamsCard = streamsCard;
    m_streamsCard->setObjectName(QStringLiteral("streams"));
    m_streamsLayout = streamsCard->contentLayout();

    QVBoxLayout* content = makeToolPageLayout(this, header);
    content->addWidget(makeOutputCard());
    content->addWidget(new SectionLabel(QStringLiteral("PLAYING NOW")));
    content->addWidget(m_empty);
    content->addWidget(m_streamsCard);

    connect(&m_tool, &QuinbleTool::changed, this, &AudioMixerView::refresh);
    // Fills in the texts that were created empty and picks the visible card. It needs the widgets
    // from makeOutputCard, so it comes last.
    refresh();
}

AudioMixerView::~AudioMixerView() {
    // A page destroyed while visible does not reach its own hideEvent, since only the base class
    // is left when QWidget's destructor hides it. Without this call the timer would keep running.
    // Stopping twice does no harm.
    m_tool.stopMonitoring();
}

// A whole percentage without the sign: 0.5 gives "50".
QString AudioMixerView::masterText(float volume) {
    return QString::number(std::lround(double(volume) * 100.0));
}

void AudioMixerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starting also refreshes at once, so a page shown again does not wait a timer interval for
    // current values.
    m_tool.startMonitoring();
}

void AudioMixerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_tool.stopMonitoring();
}

QWidget* AudioMixerView::makeOutputCard() {
    auto* card = new Card;
    card->contentLayout()->setContentsMargins(14, 14, 14, 14);
    card->contentLayout()->setSpacing(13);

    m_outputName = new TextLabel(QString(), 11.5, QFont::Normal, Theme::textMuted);
    m_outputName->setObjectName(QStringLiteral("outputName"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(
        new TextLabel(QStringLiteral("System Output"), 13.5, QFont::DemiBold, Theme::textPrimary));
    texts->addWidget(m_outputName);

    auto* device = new QHBoxLayout;
    device->setSpacing(11);
    device->addWidget(new IconTile(QStringLiteral("speaker.wave.3.fill"), m_tool.tint(), 32, 18, false));
    device->addLayout(texts, 1);
    device->addSpacing(8);
    // The callback has the tool read everything again, and its changed signal then updates the
    // name, the slider and the rows.
    device->addWidget(new DevicePicker(m_tool.devices(), false, [this] { m_tool.refresh(); }), 0,
                      Qt::AlignVCenter);

    m_master = new VolumeSlider(m_tool.masterVolume(), m_tool.tint());
    m_master->setObjectName(QStringLiteral("masterSlider"));
    // A move goes to the tool, which stores it and emits changed; refresh then writes the same
    // value back to the slider and the number beside it.
    connect(m_master, &VolumeSlider::moved, this, [this](float value) { m_tool.applyMasterVolume(value); });
    m_masterText = new TextLabel(QString(), 12, QFont::DemiBold, QColor(0xC7, 0xC7, 0xCE));
    m_masterText->setObjectName(QStringLiteral("masterText"));
    // A fixed width keeps the slider from changing length as the number goes from one digit to
    // three.
    m_masterText->setFixedWidth(26);
    m_masterText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* volume = new QHBoxLayout;
    volume->setSpacing(11);
    volume->addWidget(m_master, 1);
    volume->addWidget(m_masterText);

    card->contentLayout()->addLayout(device);
    card->contentLayout()->addLayout(volume);
    return card;
}

// Made once for the case of no streams.
QWidget* AudioMixerView::makeEmptyCard() {
    auto* card = new Card;
    card->setObjectName(QStringLiteral("empty"));
    QVBoxLayout* column = card->contentLayout();
    column->setContentsMargins(16, 22, 16, 22);
    column->setSpacing(10);
    auto* note = new TextLabel(
        QStringLiteral(
            "Apps appear here while they’re producing audio. Lower one below 100% and Quinble takes over "
            "its volume."),
        11.5, QFont::Normal, Theme::textMuted);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(new SymbolImage(QStringLiteral("waveform"), 26, Theme::textFaint), 0, Qt::AlignHCenter);
    column->addWidget(
        new TextLabel(QStringLiteral("Nothing is playing"), 13, QFont::Medium, Theme::textSecondary), 0,
        Qt::AlignHCenter);
    column->addWidget(note);
    return card;
}

void AudioMixerView::refresh() {
    m_outputName->setText(AudioDevice::nameOf(m_tool.devices(), m_tool.devices().defaultDevice(false)));
    m_master->setValue(m_tool.masterVolume());
    m_masterText->setText(masterText(m_tool.masterVolume()));
    const QList<AppAudioStream>& streams = m_tool.streams();
    m_empty->setVisible(streams.isEmpty());
    m_streamsCard->setVisible(!streams.isEmpty());
    // The order counts as well as the members: ids 5, 9 turning into 9, 5 rebuilds the rows,
    // because the loop at the end pairs row and stream by index.
    QList<quint32> ids;
    for (const AppAudioStream& stream : streams)
        ids.append(stream.id);
    // Rows are kept while the same applications play, so a drag is not cut off by a refresh.
    if (ids != m_rowIDs)
        rebuildRows();
    // By now the rows have the same length and order as the streams, whether they were kept or
    // just rebuilt, so one index fits both lists.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setStream(streams[i]);
}

void AudioMixerView::rebuildRows() {
    // Only widgets may be added to this layout, as widget() is null for a spacer or a nested
    // layout. Deletion waits for the event loop, because a row's own handler may be what led here;
    // until then the old widgets must be hidden or they would overlap the new ones.
    while (QLayoutItem* item = m_streamsLayout->takeAt(0)) {
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    m_rows.clear();
    m_rowIDs.clear();
    for (const AppAudioStream& stream : m_tool.streams()) {
        // Lines go between rows only and are not counted among them, so the indices of rows and
        // streams stay equal.
        if (!m_rows.isEmpty())
            m_streamsLayout->addWidget(new Hairline);
        // Copied for the callbacks, since the stream belongs to a list the tool replaces on each
        // refresh. If the application has gone by the time a callback runs, the tool finds no such
        // id and ignores the call.
        const quint32 id = stream.id;
        auto* row = new StreamRow(
            stream, [this, id](float value) { m_tool.setVolume(id, value); },
            [this, id] { m_tool.toggleMute(id); });
        m_streamsLayout->addWidget(row);
        m_rows.append(row);
        m_rowIDs.append(id);
    }
}
