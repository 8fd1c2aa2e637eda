// Arbitrary movie bytes played by the headless player while the pointer and the keyboard work
// the stage: button definitions, their records, conditions and sounds, the button state
// machine, tab and arrow focus and dragging all meet damaged input here, and so do clip
// actions and the clip events the pointer, the keys and the frames raise.

#include <cstddef>
#include <cstdint>

#include "fuzz/StageFuzzing.h"
#include "movie/records/KeyEvent.h"
#include "tools/headless/HeadlessPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    if (!vx::fuzzing::openSmallMovie(player, data, size))
        return 0;
    const vx::KeyEvent keys[] = {
        vx::KeyEvent(vx::KeyEvent::kTab, 1, 0, 0, 0, 0, 0), vx::KeyEvent(vx::KeyEvent::kDown, 1, 0, 0, 0, 0, 0),
        vx::KeyEvent(vx::KeyEvent::kEnter, 1, 0, 0, 0, 0, 0), vx::KeyEvent('A', 0, 0, 0, 0, 0, 0),
        vx::KeyEvent(vx::KeyEvent::kTab, 1, 1, 0, 0, 0, 0),
    };
    for (int i = 0; i < 4; ++i) {
        // A walk over the stage: in and out of whatever lies there, pressed and released.
        for (int32_t y = 0; y < 400; y += 45) {
            for (int32_t x = 0; x < 550; x += 61) {
                host.handleMouseMove(x, y);
                if ((x + y + i) % 3 == 0)
                    host.handleMouseDown(x, y);
                else if ((x + y + i) % 3 == 1)
                    host.handleMouseUp(x, y);
            }
        }
        if (i == 1 && host.level0() && host.level0()->object())
            host.mouseInput().startDrag(host.level0()->object()->firstChild, i & 1, true, 0, 0, 100, 100);
        int32_t direction = 0;
        for (const vx::KeyEvent& k : keys) {
            host.handleKeyDown(k);
            host.handleKeyEvent(k, &direction);
            host.handleKeyUp(k);
        }
        host.handleMouseWheel(100, 100, i - 2);
        host.handleMouseLeave(true);
        player.tick();
    }
    host.mouseInput().stopDrag();
    return 0;
}
