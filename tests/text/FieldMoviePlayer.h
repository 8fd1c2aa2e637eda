#pragma once

// A movie with text fields played by the headless player under the pinned test fonts.

#include "movie/Display.h"
#include "movie/Timeline.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/text/TestFonts.h"
#include "text/field/EditText.h"
#include "text/field/TextFieldServices.h"

#include <cstdint>
#include <vector>

namespace vx::test {

struct FieldMoviePlayer : ScriptedPlayer<> {
    bool ok = false;

    FieldMoviePlayer(const std::vector<uint8_t>& movie, const char* url)
    {
        useTestFonts();
        ok = open(movie, url);
    }
    // The text field placed at a depth of the root timeline, or null.
    EditText* field(int depth = 1)
    {
        DisplayObject* o = Display::findChild(host.level0()->object(), depth);
        return o ? editTextOf(*o) : nullptr;
    }
};

}  // namespace vx::test
