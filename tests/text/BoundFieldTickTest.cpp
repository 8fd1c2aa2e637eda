// Bound text fields through the tick: a field takes its variable when the variable
// changed, and a tick that changed nothing leaves it (and so the stage) alone.

#include "movie/CorePlayer.h"
#include "movie/DisplayObject.h"
#include "script/VariableAccess.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/text/TestFonts.h"
#include "text/field/BoundFields.h"
#include "text/field/EditText.h"
#include "text/field/TextFieldServices.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Counts the repaints that find something on the stage changed, and takes the change
// marks off as a repaint's update pass does.
struct ChangeCounter : NullHost {
    int changed = 0;
    void repaint() override
    {
        if (display().root()->flags & (DisplayObject::kChanged | DisplayObject::kChildChanged))
            ++changed;
        clearMarks(display().root());
        NullHost::repaint();
    }
    static void clearMarks(DisplayObject* o)
    {
        o->flags &= ~(DisplayObject::kChanged | DisplayObject::kChildChanged);
        for (DisplayObject* c = o->firstChild; c; c = c->nextSibling)
            clearMarks(c);
    }
};

// An HTML field and a plain one bound to the same variable, which the first frame sets;
// the third frame stops.
const char* const kBoundFields = R"(
    movie version=8 rect=0,4000,0,2000
    font 9 chars="a" name="DejaVu Sans"
    edittext 1 bounds=0,4000,0,1000 html multiline wordwrap font=9 height=240 var=msg text="start"
    edittext 2 bounds=0,4000,1000,2000 multiline font=9 height=240 var=msg
    place2 1 id=1
    place2 2 id=2
    script
      push "msg" "<p><b>Hello</b> world</p>"
      VarWrite
    end
    frame
    frame
    script
      ClipStop
    end
    frame
)";

TEST(BoundFieldTick, AFieldTakesItsVariableOnlyWhenTheVariableChanged)
{
    test::useTestFonts();
    installTextFields();
    test::ScriptedPlayer<ChangeCounter> p;
    ASSERT_TRUE(p.open(assembleMovie(kBoundFields), "file:///bound.qvm"));
    p.tick(3);
    EXPECT_EQ(boundFieldCount(&p.host), 2u);
    DisplayObject* root = p.host.level0()->object();
    EditText* html = editTextOf(*Display::findChild(root, 1));
    EditText* plain = editTextOf(*Display::findChild(root, 2));
    ASSERT_NE(html, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(html->getText().find("Hello"), std::string::npos);
    EXPECT_EQ(html->getTextRange(0, 11, "\r"), "Hello world");
    EXPECT_EQ(plain->getTextRange(0, 100, "\r"), "<p><b>Hello</b> world</p>");

    // Nothing changes: neither field is set again, so nothing needs drawing again.
    p.host.changed = 0;
    p.tick(5);
    EXPECT_EQ(p.host.changed, 0);

    // A new value reaches both fields at the next tick.
    ASSERT_TRUE(p.host.variableAccess()->setVariableText(nullptr, "msg", "<i>Bye</i>"));
    p.tick();
    EXPECT_EQ(p.host.changed, 1);
    EXPECT_EQ(html->getTextRange(0, 100, "\r"), "Bye");
    EXPECT_EQ(plain->getTextRange(0, 100, "\r"), "<i>Bye</i>");
}

}  // namespace
}  // namespace vx
