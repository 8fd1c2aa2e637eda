// Arbitrary movie bytes opened by the headless player, then every sprite it defined read
// for what its first frame places, and measured, as a button's hit area reads it: damaged
// placement tags, headers that claim more than the sprite holds, sprites that place
// themselves.

#include <cstddef>
#include <cstdint>

#include "fuzz/StageFuzzing.h"
#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "movie/display/SpriteFirstFrame.h"
#include "tools/headless/HeadlessPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx::HeadlessPlayer<> player;
    if (!vx::fuzzing::openSmallMovie(player, data, size) || !player.host.level0())
        return 0;
    player.host.level0()->dictionary().forEach([](vx::Character& c) {
        if (c.type != vx::CharacterType::Sprite)
            return;
        for (const vx::SpritePlacement& s : vx::spriteFirstFrame(c)) {
            if (!s.character)
                __builtin_trap();
        }
        vx::Matrix m = vx::Matrix::identity(false);
        m.a = 0x20000;
        (void)vx::spriteFirstFrameBounds(c, m);
    });
    return 0;
}
