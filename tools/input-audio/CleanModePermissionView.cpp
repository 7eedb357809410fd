/*
 * Explains why the keyboard could not be locked and leads back out. refresh() picks the reason
 * from the session's trust each time the tool signals changed. "Maybe later" clears the tool's
 * needsPermission flag, which CleanModeDetailView reads to choose between this card and its
 * settings page, and then goes to the dashboard.
 */
#include "tools/input-audio/CleanModePermissionView.h"

#include "app/AppState.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "tools/input-audio/CleanModeTool.h"
#include "ui/Fonts.h"
#include "ui/RoundedSurface.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// "Maybe later": a plain text button.
class PlainTextButton : public QAbstractButton {
public:
    explicit PlainTextButton(const QString& text) {
        setText(text);
        setMinimumHeight(38);
        // Expanding makes the button take the width its layout offers, so clicks beside the words
        // count too; the height stays fixed.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        // Measured with the same font that paintEvent() draws with. Change both together, or the
        // text may no longer fit the hinted width.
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

// Wrapping matters for the reason text, whose two sentences would otherwise demand one very wide
// line.
TextLabel* centredWrapped(TextLabel* label) {
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// True gives the text for a session where locking again cannot help, false the one for a keyboard
// held by another program, where it can. CleanModeDetailView also uses the first for its notice.
QString CleanModePermissionView::reason(bool wayland) {
    return wayland
               ? QStringLiteral("This Wayland session lets no program take the keyboard. Log in with an X11 "
                                "session to use Clean Mode.")
               : QStringLiteral("Another program is holding the keyboard. Close its menu or dialog, then "
                                "lock again.");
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
        new TextLabel(QStringLiteral("Keyboard Lock Unavailable"), 18, QFont::Bold, Theme::textPrimary)));
    // Created empty; refresh() fills it before the constructor ends.
    m_reason = centredWrapped(new TextLabel(QString(), 13, QFont::Normal, Theme::textSecondary));
    m_reason->setObjectName(QStringLiteral("reason"));
    texts->addWidget(m_reason);
    column->addLayout(texts);

    auto* note = new RoundedSurface(Theme::withOpacity(Qt::white, 0.025), Qt::transparent, 10);
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(12, 10, 12, 10);
    noteRow->setSpacing(8);
    noteRow->addWidget(new SymbolImage(QStringLiteral("lock.fill"), 12, Theme::textFaint));
    noteRow->addWidget(new TextLabel(QStringLiteral("Keystrokes are never stored or sent anywhere."), 11,
                                     QFont::Normal, Theme::textMuted),
                       1);
    column->addWidget(note);

    auto* later = new PlainTextButton(QStringLiteral("Maybe later"));
    later->setObjectName(QStringLiteral("maybeLater"));
    connect(later, &QAbstractButton::clicked, this, [this] {
        // If the flag stayed set, the Clean Mode page would keep showing this card in place of its
        // settings.
        m_tool.setNeedsPermission(false);
        m_app.setRoute(Route::dashboard());
    });
    column->addWidget(later);
    // Takes up the spare height below, which holds the rows together at the top.
    column->addStretch(1);

    connect(&m_tool, &QuinbleTool::changed, this, &CleanModePermissionView::refresh);
    refresh();
}

// Only a Wayland session refuses trust; under X11 the grab fails when another client holds the keyboard.
void CleanModePermissionView::refresh() {
    // The negation turns trust into the wayland argument: an untrusted session passes true and
    // gets the Wayland text, a trusted one gets the text about another program.
    m_reason->setText(reason(!m_tool.trust().isTrusted()));
}
