// The template form's button panel: captions, visibility and modal results
// by button mode, Enter and Esc, and the caption parts.
#include "SharedCode6/Form/TPOK.h"
#include "Platform/Vcl/Forms.h"
#include "tests/SharedCode6/ModalDriver.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestText.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Adds nothing to the base fixture and serves to name the suite. These tests need no database
// instance.
class TemplateForm : public nuvtest::NuvTest {};

// The expected panel for one mode. A null caption means that the button is hidden, and the result
// beside it is then not compared. Cancel has no result field because it is mrCancel in every
// listed mode.
struct ModeCase {
    int mode;
    const char *save;    // nullptr: hidden
    int saveResult;
    const char *cancel;  // nullptr: hidden
    const char *zero;    // nullptr: hidden
    int zeroResult;
};

TEST_F(TemplateForm, ButtonModesSetCaptionsVisibilityAndResults)
{
    // Mode 10 hides all three buttons but keeps the panel visible. Mode 11 hides the panel itself,
    // so it does not fit this loop and has its own test.
    const ModeCase cases[] = {
        {0, "Так", mrOk, "Відмінити", nullptr, 0},
        {1, "Поновити", mrNone, "Повернутися", nullptr, 0},
        {2, "Зберегти", mrOk, "Відмінити", nullptr, 0},
        {4, nullptr, 0, "Повернутися", nullptr, 0},
        {5, "Експортувати", mrNone, "Повернутися", nullptr, 0},
        {8, "Поновити", mrNone, "Повернутися", "Вибрати", mrOk},
        {9, "Поновити", mrNone, "Повернутися", "Експортувати", mrNone},
        {10, nullptr, 0, nullptr, nullptr, 0},
        {12, "Застосувати", mrNone, "Відмінити", "Зберегти", mrNone},
        {13, "Знайти", mrNone, "Повернутися", "Вибрати", mrNone},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.mode);
        // A new form for each mode, so no caption or visibility carries over from the one before.
        TfrmTemplatePBOk form;
        // In Qt a child counts as visible only when its parents are shown, so the form must be
        // shown before isVisible is asked.
        form.show();
        form.SetButtonMode(static_cast<uint8_t>(c.mode));
        EXPECT_TRUE(form.pnlFooter()->isVisible());
        EXPECT_EQ(form.bbtnSave()->isVisible(), c.save != nullptr);
        if (c.save) {
            EXPECT_EQ(form.bbtnSave()->text(), QString::fromUtf8(c.save));
            EXPECT_EQ(form.bbtnSave()->ModalResult, c.saveResult);
        }
        EXPECT_EQ(form.bbtnCancel()->isVisible(), c.cancel != nullptr);
        if (c.cancel)
            EXPECT_EQ(form.bbtnCancel()->text(), QString::fromUtf8(c.cancel));
        // Checked outside the condition: Cancel keeps mrCancel even where it is hidden, as in mode
        // 10.
        EXPECT_EQ(form.bbtnCancel()->ModalResult, mrCancel);
        EXPECT_EQ(form.bbtnSelectZero()->isVisible(), c.zero != nullptr);
        // A hidden zero button must be disabled too, not merely out of sight.
        EXPECT_EQ(form.bbtnSelectZero()->isEnabled(), c.zero != nullptr);
        if (c.zero) {
            EXPECT_EQ(form.bbtnSelectZero()->text(), QString::fromUtf8(c.zero));
            EXPECT_EQ(form.bbtnSelectZero()->ModalResult, c.zeroResult);
        }
    }
}

TEST_F(TemplateForm, ModeElevenHidesAndDisablesThePanel)
{
    TfrmTemplatePBOk form;
    form.show();
    // A new form starts in mode 2, with Save and Cancel.
    EXPECT_EQ(form.ButtonMode(), 2);
    form.SetButtonMode(11);
    EXPECT_FALSE(form.pnlFooter()->isVisible());
    EXPECT_FALSE(form.pnlFooter()->isEnabled());
    // Esc and Enter no longer reach the hidden buttons.
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(TemplateForm, EnterSavesEscapeCancels)
{
    const struct {
        Qt::Key key;
        int result;
    } cases[] = {{Qt::Key_Return, mrOk}, {Qt::Key_Escape, mrCancel}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        TfrmTemplatePBOk form;
        auto *edit = new QLineEdit(form.ClientArea());
        (new QVBoxLayout(form.ClientArea()))->addWidget(edit);
        // Registered before ShowModal, because that call does not return until the form closes.
        // The action runs while the form is modal, and the key it sends ends the loop with the
        // expected result.
        nuvtest::WhenModal<TfrmTemplatePBOk>([edit, &c](TfrmTemplatePBOk *f) {
            edit->setFocus();
            QTest::keyClick(f, c.key);
        });
        EXPECT_EQ(ShowModal(&form), c.result);
    }
}

TEST_F(TemplateForm, CaptionHasReadOnlyPrefixAndSuffix)
{
    TfrmTemplatePBOk form;
    // Created before the read-only switch, so the form has a child field whose state can be
    // followed in both directions.
    auto *edit = new QLineEdit(form.ClientArea());
    form.SetBaseCaption(QStringLiteral("Довідник"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Довідник"));
    form.SetReadOnlyMode(true);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Перегляд. Довідник"));
    EXPECT_TRUE(edit->isReadOnly());
    form.SetCaptionSuffix(QStringLiteral("[1]"));
    // The caption is built from parts: the prefix "Перегляд. ", the base "Довідник", then a space
    // and the suffix "[1]".
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Перегляд. Довідник [1]"));
    // Leaving read-only mode removes only the prefix. The suffix stays, and the field can be
    // edited again.
    form.SetReadOnlyMode(false);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Довідник [1]"));
    EXPECT_FALSE(edit->isReadOnly());
}

} // namespace
