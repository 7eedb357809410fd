/*
 * Checks the shared widgets by what they show and report: child geometry, emitted signals, masks
 * and rendered pixels. The render helper lays a widget out at a given size without putting it on
 * screen and returns its image, in which pixelsNear counts a colour. Geometry is read after
 * rendering, since the layouts have run by then. The symbol and font tests look at the font really
 * in use, and the last test follows a page through repeated replacement of its content.
 */
#include "app/QuinbleTool.h"
#include "app/ToolID.h"
#include "ui/Card.h"
#include "ui/Chip.h"
#include "ui/FSwitch.h"
#include "ui/IconTile.h"
#include "ui/PanelHeader.h"
#include "ui/PrimaryButton.h"
#include "ui/SettingRow.h"
#include "ui/StatusPill.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QFontDatabase>
#include <QPainterPath>
#include <QPointer>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A tool stand-in with the identity of any kind, to read the identity table through.
class IdentityTool : public QuinbleTool {
public:
    explicit IdentityTool(ToolID kind)
        : QuinbleTool(kind) {}
    QString status() const override { return {}; }
};

QImage render(QWidget& widget, QSize size) {
    widget.resize(size);
    // Has to be set before show(), or a real window would open. Showing is still needed: it
    // activates the layouts, so callers can read the geometry of children afterwards.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts pixels whose colour is within `tolerance` of `color` on each channel.
int pixelsNear(const QImage& image, const QColor& color, int tolerance = 6) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) <= tolerance && qAbs(c.green() - color.green()) <= tolerance &&
                qAbs(c.blue() - color.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace

TEST(Symbols, EveryToolSymbolAndEveryTableEntryHasAGlyphInTheIconFont) {
    const QRawFont font = QRawFont::fromFont(symbolFont(16));
    ASSERT_TRUE(font.isValid());
    // A missing font would be replaced by another without an error. The name check makes sure that
    // the glyph checks below ask the icon font itself.
    ASSERT_EQ(font.familyName(), "Material Icons");
    for (ToolID kind : allToolIDs()) {
        const QString symbol = IdentityTool(kind).symbol();
        EXPECT_TRUE(symbolGlyph(symbol).has_value()) << symbol.toStdString();
    }
    for (const char* name : {"chevron.left", "chevron.right", "gearshape", "power"})
        EXPECT_TRUE(symbolGlyph(QString::fromLatin1(name)).has_value()) << name;
    // Having a table entry does not mean that the font can draw it, so each code point is looked
    // up in the font too. The names come from the table itself, which is why the result is
    // dereferenced without a check.
    for (const QString& name : knownSymbolNames())
        EXPECT_TRUE(font.supportsCharacter(QChar(*symbolGlyph(name)))) << name.toStdString();
    EXPECT_FALSE(symbolGlyph("no.such.symbol").has_value());
}

TEST(Fonts, LabelsUseInterAtTheirPixelSize) {
    TextLabel label("Keep Awake", 13, QFont::Medium, Theme::textPrimary);
    // QFontInfo reports the family that was actually matched; the label's own font would repeat
    // the requested name even if it were not installed.
    EXPECT_EQ(QFontInfo(label.font()).family(), "Inter");
    EXPECT_EQ(label.font().pixelSize(), 13);
    // Plain text keeps markup in a label from being interpreted: the characters show as they are.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(StatusPill, FaintPillDrawsItsTextInSecondaryOtherColoursEverywhere) {
    struct Case {
        QColor color;
        QColor text;
    };
    for (const Case& c : {Case{Theme::textFaint, Theme::textSecondary}, Case{Theme::green, Theme::green},
                          Case{Theme::orange, Theme::orange}}) {
        // Gives the pill a filled dark background, so the pixels counted are seen against the
        // theme's own colours.
        QWidget frame;
        frame.setAutoFillBackground(true);
        frame.setPalette(Theme::darkPalette());
        auto* pill = new StatusPill("Idle", c.color, &frame);
        EXPECT_EQ(pill->textColor(), c.text);
        const QImage image = render(frame, pill->sizeHint());
        // The dot is the pill's colour; the text brings pixels of the text colour.
        EXPECT_GT(pixelsNear(image, c.color, 3), 10);
        EXPECT_GT(pixelsNear(image, c.text, 3), 10);
    }
    QWidget frame;
    auto* grey = new StatusPill("Idle", Theme::textFaint, &frame);
    const QImage image = render(frame, grey->sizeHint());
    // The tolerance is wide on purpose: where a colour must be absent, 20 also catches blended
    // shades that 3 would miss.
    EXPECT_EQ(pixelsNear(image, Theme::green, 20), 0);
}

TEST(IconTile, CornerRadiusFollowsTheSide) {
    // The radius is 0.26 of the side: 28 × 0.26 = 7.28 and 40 × 0.26 = 10.4.
    EXPECT_DOUBLE_EQ(IconTile("sun.max.fill", Theme::orange, 28, 16, false).cornerRadius(), 7.28);
    EXPECT_DOUBLE_EQ(IconTile("sun.max.fill", Theme::orange, 40, 22, true).cornerRadius(), 10.4);
}

TEST(FSwitch, AFlipAsksTheOwnerAndKeepsShowingTheModel) {
    FSwitch toggle(false, Theme::green);
    QSignalSpy spy(&toggle, &FSwitch::switched);
    toggle.resize(toggle.sizeHint());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the wanted state, true, while the switch itself still reads off. It is
    // for the owner to accept the change and set it, so a refused change needs no undoing in the
    // widget.
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(toggle.isOn());
    EXPECT_EQ(toggle.sizeHint(), QSize(38, 22));
}

TEST(SettingRow, WithoutSymbolTheTextStartsAtThePadding) {
    QWidget* trailingA = new QWidget;
    QWidget* trailingB = new QWidget;
    SettingRow plain("Launch at login", std::nullopt, Theme::textMuted, std::nullopt, false, trailingA);
    SettingRow withSymbol("Launch at login", QString("Starts with the session"), Theme::textMuted,
                          QString("power"), true, trailingB);
    plain.resize(360, plain.sizeHint().height());
    withSymbol.resize(360, withSymbol.sizeHint().height());
    render(plain, plain.size());
    render(withSymbol, withSymbol.size());
    // Relies on the title being the first label among the row's children. A label created ahead of
    // it would be measured in its place.
    const auto* plainTitle = plain.findChildren<TextLabel*>().first();
    const auto* symbolTitle = withSymbol.findChildren<TextLabel*>().first();
    EXPECT_EQ(plainTitle->geometry().left(), 14);
    // The same padding of 14, then 28 and 11 more for the symbol and its distance from the text,
    // so the title starts at 53.
    EXPECT_EQ(symbolTitle->geometry().left(), 14 + 28 + 11);
    EXPECT_GT(withSymbol.height(), plain.height());
}

TEST(SettingRow, LongTextsWrapAndTheRowGrows) {
    SettingRow shortRow("Sound", std::nullopt, Theme::textMuted, std::nullopt, false,
                        new FSwitch(true, Theme::orange));
    const QString longText =
        "A very long setting title that cannot possibly fit on one line of a narrow panel";
    SettingRow longRow(longText, longText, Theme::textMuted, std::nullopt, false,
                       new FSwitch(true, Theme::orange));
    // The height has to be asked for at the width used: wrapped text needs more lines the narrower
    // the row is.
    render(shortRow, {360, shortRow.heightForWidth(360)});
    render(longRow, {360, longRow.heightForWidth(360)});
    EXPECT_GT(longRow.height(), shortRow.height() + 30);
    // The trailing switch stays vertically centred.
    const QRect trailing = longRow.trailing()->geometry();
    // Two pixels of play cover the rounding of centres when the heights are odd.
    EXPECT_NEAR(trailing.center().y(), longRow.rect().center().y(), 2);
}

TEST(PanelHeader, BackButtonEmitsBackAndThePillIsOptional) {
    PanelHeader header("Battery", std::nullopt);
    render(header, {360, header.sizeHint().height()});
    EXPECT_EQ(header.pill(), nullptr);
    QSignalSpy back(&header, &PanelHeader::back);
    auto* button = header.findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(back.count(), 1);
    const auto* title = header.findChild<TextLabel*>();
    // QRect::right() is the last pixel inside the button, hence the further 1. A button from 10 to
    // 29 and a title at 38 give 38 − 29 − 1 = 8 pixels between them.
    EXPECT_EQ(title->geometry().left() - button->geometry().right() - 1, 8);

    // A header made without a pill has to be able to gain one later.
    header.setPill(PanelHeader::Pill{"80%", Theme::green});
    ASSERT_NE(header.pill(), nullptr);
    EXPECT_EQ(header.pill()->text(), "80%");
}

TEST(Chip, SelectionChangesNeitherSizeNorPosition) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* first = new Chip("15 min", false, Theme::orange);
    auto* second = new Chip("A much longer label", true, Theme::orange);
    layout->addWidget(first);
    layout->addWidget(second);
    render(row, {300, 50});
    // The labels differ greatly in length, yet the chips share the row evenly.
    EXPECT_EQ(first->width(), second->width());
    const QRect before = first->geometry();
    first->setSelected(true);
    // A selected style with a wider border or bolder text would shift the chips beside it at each
    // click; the geometry has to stay identical.
    EXPECT_EQ(first->geometry(), before);
    EXPECT_EQ(first->height(), 34);
}

TEST(Card, RowsSitWithoutGapsAndCornersAreCut) {
    Card card;
    auto* a = new QWidget;
    auto* b = new QWidget;
    a->setFixedHeight(40);
    b->setFixedHeight(40);
    card.addWidget(a);
    card.addWidget(b);
    render(card, {300, 80});
    // The first row covers y 0 to 39, so its bottom() is 39 and the second has to start at 40.
    EXPECT_EQ(b->geometry().top(), a->geometry().bottom() + 1);
    EXPECT_FALSE(card.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(card.mask().contains(QPoint(150, 40)));
}

// A list's card grows to thousands of pixels: its mask, worked out at the corners alone, is still the
// rounded shape traced whole.
TEST(Card, TheMaskOfACardOfAnyHeightIsItsRoundedShape) {
    // Two corners of radius 12 need 24 pixels. Width 1 and heights below 24 have less, where the
    // path shrinks its radii to fit; 30 leaves a narrow straight part and 328 a long one. The
    // heights cross that border, so both cases meet each width.
    for (const int width : {1, 30, 328}) {
        for (int height = 1; height <= 120; ++height) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(0, 0, width, height), 12, 12);
            EXPECT_EQ(Card::maskFor(QSize(width, height)), QRegion(shape.toFillPolygon().toPolygon()))
                << width << "x" << height;
        }
    }
    QPainterPath tall;
    // Far taller than the loop goes, to show that the straight sides between the corners are
    // filled at full length.
    tall.addRoundedRect(QRectF(0, 0, 328, 18020), 12, 12);
    EXPECT_EQ(Card::maskFor(QSize(328, 18020)), QRegion(tall.toFillPolygon().toPolygon()));
}

TEST(PrimaryButton, FillsTheWidthAt44High) {
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new PrimaryButton("Start", "play.fill", Theme::accentGradient(), QColor(0x3A, 0x1D, 0x00));
    layout->addWidget(button);
    layout->addStretch();
    const QImage image = render(frame, {320, 100});
    // With no margins the button takes the full width, and the stretch below it takes the
    // remaining 56 pixels of height.
    EXPECT_EQ(button->geometry(), QRect(0, 0, 320, 44));
    // The gradient runs from #FFB347 at the top-leading corner to #FF8A00 at the bottom-trailing one.
    EXPECT_GT(pixelsNear(image.copy(0, 0, 40, 22), QColor(0xFF, 0xB3, 0x47), 12), 0);
    // The last 40 columns and the lower half of the button: 320 − 40 = 280 and 44 / 2 = 22. The
    // end colour is reached only at the corner itself, so a tolerance of 12 admits the shades just
    // before it.
    EXPECT_GT(pixelsNear(image.copy(280, 22, 40, 22), QColor(0xFF, 0x8A, 0x00), 12), 0);
}

// Under the leak checker this also catches a layout item dropped at a rebuild (pages rebuild on a timer).
TEST(ToolPageLayout, EachRebuildPutsTheNewContentBelowTheHeaderAndDeletesTheOld) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    layout->addWidget(new QWidget); // the header
    layout->addStretch(1);
    QWidget* current = nullptr;
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        // Becomes null when the widget is deleted. In the first round there is no old content, so
        // the check at the end proves something from the second round on.
        QPointer<QWidget> old = current;
        auto* next = new QWidget;
        replacePageContent(layout, current, next);
        EXPECT_EQ(current, next);
        EXPECT_EQ(layout->indexOf(next), 1);
        // Header, content and stretch. A count that grew would mean that the old item stayed in
        // the layout.
        EXPECT_EQ(layout->count(), 3);
        // No event loop runs here, so a widget given to deleteLater() would stay alive; this
        // carries out the pending deletions before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(old.isNull());
    }
}
