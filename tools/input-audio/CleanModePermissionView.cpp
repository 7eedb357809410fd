#include "tools/input-audio/CleanModePermissionView.h"

#include "app/AppState.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "tools/input-audio/CleanModeTool.h"
#include "ui/Card.h"
#include "ui/Fonts.h"
#include "ui/Hairline.h"
#include "ui/PrimaryButton.h"
#include "ui/RoundedSurface.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kStepText{0xE5, 0xE5, 0xEA};
const QColor kButtonText{0x3A, 0x1D, 0x00};

// "Maybe later": a plain text button.
class PlainTextButton : public QAbstractButton {
public:
    explicit PlainTextButton(const QString& text) {
        setText(text);
        setMinimumHeight(38);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        return {QFontMetrics(uiFont(13, QFont::Medium)).horizontalAdvance(text()), 38};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(uiFont(13, QFont::Medium));
        painter.setPen(Theme::textMuted);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The step number in a small tinted circle.
class StepNumber : public QWidget {
public:
    explicit StepNumber(const QString& number)
        : m_number(number) {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(Theme::orange, 0.14));
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(uiFont(11, QFont::Bold));
        painter.setPen(Theme::orangeSoft);
        painter.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

QWidget* badge() {
    auto* surface = new RoundedSurface(Theme::withOpacity(Theme::orange, 0.08),
                                       Theme::withOpacity(Theme::orange, 0.20), 18);
    surface->setFixedSize(72, 72);
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SymbolImage(QStringLiteral("checkmark.shield.fill"), 32, Theme::orangeSoft), 0,
                      Qt::AlignCenter);
    return surface;
}

TextLabel* centredWrapped(TextLabel* label) {
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

QList<std::pair<QString, QString>> CleanModePermissionView::steps() {
    return {{QStringLiteral("1"), QStringLiteral("Open System Settings → Privacy & Security")},
            {QStringLiteral("2"), QStringLiteral("Select Accessibility")},
            {QStringLiteral("3"), QStringLiteral("Turn on Quinble")}};
}

CleanModePermissionView::CleanModePermissionView(CleanModeTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 28, 24, 28);
    column->setSpacing(18);
    column->addWidget(badge(), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(centredWrapped(
        new TextLabel(QStringLiteral("Allow Accessibility Access"), 18, QFont::Bold, Theme::textPrimary)));
    texts->addWidget(centredWrapped(new TextLabel(
        QStringLiteral("Quinble needs Accessibility permission to intercept and block keystrokes while the "
                       "keyboard is locked."),
        13, QFont::Normal, Theme::textSecondary)));
    column->addLayout(texts);

    auto* card = new Card;
    const QList<std::pair<QString, QString>> all = steps();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (i > 0)
            card->addWidget(new Hairline);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(13, 11, 13, 11);
        line->setSpacing(11);
        line->addWidget(new StepNumber(all[i].first));
        line->addWidget(new TextLabel(all[i].second, 12, QFont::Medium, kStepText), 1);
        card->addWidget(row);
    }
    column->addWidget(card);

    auto* note = new RoundedSurface(Theme::withOpacity(Qt::white, 0.025), Qt::transparent, 10);
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(12, 10, 12, 10);
    noteRow->setSpacing(8);
    noteRow->addWidget(new SymbolImage(QStringLiteral("lock.fill"), 12, Theme::textFaint));
    noteRow->addWidget(new TextLabel(QStringLiteral("Keystrokes are never stored or sent anywhere."), 11,
                                     QFont::Normal, Theme::textMuted),
                       1);
    column->addWidget(note);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(9);
    auto* open = new PrimaryButton(QStringLiteral("Open System Settings"), QStringLiteral("gearshape"),
                                   Theme::accentGradient(), kButtonText);
    open->setObjectName(QStringLiteral("openSettings"));
    connect(open, &QAbstractButton::clicked, this, [this] { m_tool.trust().openSettings(); });
    buttons->addWidget(open);
    auto* later = new PlainTextButton(QStringLiteral("Maybe later"));
    later->setObjectName(QStringLiteral("maybeLater"));
    connect(later, &QAbstractButton::clicked, this, [this] {
        m_tool.setNeedsPermission(false);
        m_app.setRoute(Route::dashboard());
    });
    buttons->addWidget(later);
    column->addLayout(buttons);
    column->addStretch(1);
}
