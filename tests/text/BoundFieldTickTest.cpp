// Bound text fields through the tick: a field takes its variable when the variable
// changed, and a tick that changed nothing leaves it (and so the stage) alone.

#include "movie/player/CorePlayer.h"
#include "movie/display/DisplayObject.h"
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

// A news box bound to a variable holding its HTML, scrolled by script: every read of a
// property brings the field up to date with its variable first.
const char* const kScrolledBoundField = R"(
    movie version=8 rect=0,4000,0,2000
    font 9 chars="a" name="DejaVu Sans"
    edittext 1 bounds=0,4000,0,1000 html multiline wordwrap readonly font=9 height=240 var=news
    place2 1 id=1 name=box
    script
      push "news" "<p>one</p><p>two</p><p>three</p><p>four</p><p>five</p><p>six</p><p>seven</p><p>eight</p>"
      VarWrite
    end
    frame
    script
      push "box"
      VarRead
      push "scroll" 3
      MemberWrite
      push "box"
      VarRead
      push "scroll"
      MemberRead
      TraceValue
      ClipStop
    end
    frame
    script
    end
    frame
)";

TEST(BoundFieldTick, AFieldScrolledByScriptStaysWhereItWasScrolled)
{
    test::useTestFonts();
    installTextFields();
    test::ScriptedPlayer<NullHost> p;
    ASSERT_TRUE(p.open(assembleMovie(kScrolledBoundField), "file:///news.qvm"));
    p.tick(3);
    EXPECT_EQ(p.take(), "3|");
    DisplayObject* root = p.host.level0()->object();
    EditText* box = editTextOf(*Display::findChild(root, 1));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->scroll(), 2);

    // A new value still reaches the field (and starts it at the top).
    ASSERT_TRUE(p.host.variableAccess()->setVariableText(nullptr, "news", "<p>fresh</p>"));
    p.tick();
    EXPECT_EQ(box->getTextRange(0, 100, "\r"), "fresh\r");
}

}  // namespace
}  // namespace vx
