/*
 * Checks how a function's bytes decide whether a call needs an activation object. A helper writes
 * extended definitions byte by byte, and a table varies their flags, parameters and body against
 * the expected answer. That answer is no only when this, arguments and super are each preloaded or
 * suppressed, all parameters sit in registers, and the body neither declares or writes a local nor
 * nests a function.
 */
#include "script/ScriptFunction.h"

#include "tests/script/TestHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

// The extended definition from its parameter count on: params are {register, name}.
std::vector<uint8_t> definition(uint8_t flags, std::vector<std::pair<uint8_t, const char*>> params,
                                std::vector<uint8_t> body)
{
    std::vector<uint8_t> bytes = {uint8_t(params.size()), 0, 4, flags, 0};
    for (auto& [reg, name] : params) {
        bytes.push_back(reg);
        for (const char* c = name; *c; ++c)
            bytes.push_back(uint8_t(*c));
        bytes.push_back(0);
    }
    // Low byte first in two bytes: an 11-byte body gives 11, 0.
    bytes.push_back(uint8_t(body.size()));
    bytes.push_back(uint8_t(body.size() >> 8));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

TEST(ScriptFunction, ActivationObjectsAreNeededOnlyWhenTheCodeCanSeeThem)
{
    const uint8_t all = 0x15;  // preload this, arguments and super
    // PushItems (integer 1), Add, Return-like plain codes, then the end of the block.
    const std::vector<uint8_t> plain = {0x96, 5, 0, 7, 1, 0, 0, 0, 0x0A, 0x3E, 0x00};
    // Bits 0, 2 and 4 preload this, arguments and super, so 0x05 leaves super open and 0x14 leaves
    // this; 0x2A suppresses all three. Register 0 marks a parameter reached by name.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool needed;
    } cases[] = {
        {"all preloaded, registers only", definition(all, {{1, "a"}, {2, "b"}}, plain), false},
        {"suppressed counts like preloaded", definition(0x2A, {}, plain), false},
        {"super neither preloaded nor suppressed", definition(0x05, {}, plain), true},
        {"this neither", definition(0x14, {}, plain), true},
        {"arguments neither", definition(0x11, {}, plain), true},
        {"a parameter by name", definition(all, {{1, "a"}, {0, "b"}}, plain), true},
        {"a local declaration", definition(all, {}, {0x96, 2, 0, 3, 0, 0x41, 0x00}), true},
        {"a local write", definition(all, {}, {0x3C, 0x00}), true},
        {"a nested function", definition(all, {}, {0x9B, 0, 0, 0x00}), true},
        {"the body ends without an end code", definition(all, {}, {0x0A, 0x0B}), false},
        {"a payload length past the body", definition(all, {}, {0x96, 0xFF, 0x00}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptFunction::needsActivation(c.bytes.data(), c.bytes.size(), true), c.needed) << c.what;

    // 23 bytes: 5 of header, 5 for the parameter, 2 of body length, 11 of body. The loop below
    // thus cuts at 0 to 11, the last losing just the length's high byte.
    std::vector<uint8_t> full = definition(all, {{1, "abc"}}, plain);
    EXPECT_TRUE(ScriptFunction::needsActivation(full.data(), full.size(), false));  // old style
    // Every cut short of the body's end gives the safe answer.
    for (size_t cut = 0; cut + plain.size() < full.size(); ++cut)
        EXPECT_TRUE(ScriptFunction::needsActivation(full.data(), cut, true)) << cut;
}

// Created without any code, so it reports the same cautious yes as a truncated definition.
TEST(ScriptFunction, IsAlwaysCallable)
{
    test::TestHost host;
    ScriptFunction* function = ScriptFunction::create(host.gc());
    ASSERT_NE(function, nullptr);
    EXPECT_TRUE(function->isFunction());
    EXPECT_TRUE(function->needsActivationObject());
    EXPECT_EQ(function->slotCapacity(), 4u);
}

}  // namespace
}  // namespace vx
