/*
 * Carries out the actions that steer clips, frames, drags, sounds and page requests. Operands come
 * from the payload or off the operand stack, last pushed first, and are popped before any check
 * can end the action, so the stack stays balanced when nothing is done. Many of the actions work
 * on currentTarget, which the two target-setting actions change for those that follow in the same
 * frame. Names are resolved here and the work itself is handed to m_player; a request that names
 * no clip is dropped without an error.
 */
#include "script/interpreter/InterpreterFrame.h"

#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "runtime/TextEncoding.h"
#include "script/ActionCodes.h"
#include "script/LegacyText.h"
#include "script/NumberText.h"
#include "script/PathText.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

namespace vx {

using namespace interp;

// The timeline actions on the current target (tell target, frames, clips, drags, URLs).
void Interpreter::timelineAction(Frame& f, ActionCode action, const uint8_t* payload, uint32_t plen)
{
    ScriptHost* h = m_host;
    ScriptValue a, b, c;
    switch (action) {
        // ---- Timeline actions on the current target ----
        case ActionCode::FrameForward:
        case ActionCode::FrameBackward:
        case ActionCode::ClipPlay:
        case ActionCode::ClipStop: {
            using Op = InterpreterHost::ClipOp;
            Op op = action == ActionCode::FrameForward ? Op::Forward : action == ActionCode::FrameBackward ? Op::Backward : action == ActionCode::ClipPlay ? Op::Play : Op::Stop;
            if (ScriptObject* t = currentTarget(f))
                m_player->clipAction(t, op, 0, nullptr, false);
            break;
        }
        case ActionCode::FrameGoto:
            // The payload's number already counts from 0: 4 here and the text "5" in
            // FrameGotoValue reach the same frame.
            if (ScriptObject* t = currentTarget(f); t && plen >= 2)
                m_player->clipAction(t, InterpreterHost::ClipOp::GotoFrame, int32_t(readU16(payload)), nullptr, false);
            break;
        case ActionCode::LabelGoto: {
            const uint8_t* p = payload;
            const char* label = readText(p, payload + plen);
            if (ScriptObject* t = currentTarget(f); t && label)
                m_player->clipAction(t, InterpreterHost::ClipOp::GotoLabel, 0, label, false);
            break;
        }
        case ActionCode::TargetFromText:
        case ActionCode::TargetFromValue: {
            std::string path;
            if (action == ActionCode::TargetFromText) {
                const uint8_t* p = payload;
                const char* text = readText(p, payload + plen);
                path = text ? text : "";
            } else {
                a = m_stack.pop().content();
                // A clip value names its clip directly.
                if (ScriptObject* object = toObject(a);
                    object && object->clip() && m_host->canAccessObject(object, kAccessMember)) {
                    // The clip is taken as it is, with no path lookup. A clip the code may not
                    // touch goes on as text instead and meets the same access check at the end.
                    f.targetSet = true;
                    f.tellTarget = object;
                    break;
                }
                path = toText(a);
            }
            // An empty path gives the block's own target back; a path that names nothing
            // leaves no target (the timeline actions then do nothing).
            f.targetSet = !path.empty();
            const bool fromValue = action == ActionCode::TargetFromValue && f.target;
            const bool previous = fromValue && m_player->enterLegacyResolution(f.target);
            // The path starts at the block's own target and not at the last one set, so aiming at
            // "a" and then at "b" ends at "b" beside "a", not inside it. Only the form that takes
            // a value resolves between the enter and leave calls, which put the player's earlier
            // state back.
            f.tellTarget = f.targetSet && f.target ? resolveTargetPath(f.target, path, 0) : nullptr;
            if (fromValue)
                m_player->leaveLegacyResolution(previous);
            // Code aims the timeline actions only at clips it may touch.
            if (f.tellTarget && (!f.tellTarget->clip() || !m_host->canAccessObject(f.tellTarget, kAccessMember)))
                f.tellTarget = nullptr;
            break;
        }
        case ActionCode::FrameGotoValue: {
            std::string text = toText(m_stack.pop());
            if (plen < 1)
                break;
            // Bit 0 asks the clip to play on from the frame; bit 1 says a 16-bit bias follows,
            // which counts as 0 if the payload is too short for it.
            bool play = (payload[0] & 1) != 0;
            int32_t bias = (payload[0] & 2) && plen >= 3 ? int32_t(readU16(payload + 1)) : 0;
            ScriptObject* clip = nullptr;
            int32_t frame = 0;
            // The bias is added to the frame that counts from 0: text "5" with bias 10 gives 4 +
            // 10 = 14. The sum is unsigned because signed overflow would be undefined.
            if (resolveFrameRef(f, text, clip, frame))
                m_player->clipAction(clip, InterpreterHost::ClipOp::GotoFrame, int32_t(uint32_t(frame) + uint32_t(bias)),
                                     nullptr, play);
            break;
        }
        case ActionCode::FrameWait:
            // Frame numbers count from 0, so a frame is there only when the loaded count is
            // greater: for frame 4, a count of 4 sets the skip and a count of 5 doesn't. Without a
            // target or a full payload nothing is skipped.
            if (ScriptObject* t = currentTarget(f); t && plen >= 3 && m_player->clipFramesLoaded(t) <= int32_t(readU16(payload)))
                f.skip = payload[2];
            break;
        case ActionCode::FrameWaitValue: {
            std::string text = toText(m_stack.pop());
            ScriptObject* clip = nullptr;
            int32_t frame = 0;
            ScriptObject* t = currentTarget(f);
            // The frame comes from the stack here, so the skip count is the first payload byte and
            // not the third.
            if (plen >= 1 && t && resolveFrameRef(f, text, clip, frame) && m_player->clipFramesLoaded(t) <= frame)
                f.skip = payload[0];
            break;
        }
        case ActionCode::FrameCall: {
            std::string text = toText(m_stack.pop());
            ScriptObject* clip = nullptr;
            int32_t frame = 0;
            // Both limits are tested before the call because runBlock tests only the nesting. If
            // both are reached, the nesting is given as the reason.
            if (m_nesting + 1 >= kMaxNesting || m_threads >= m_maxRecursion) {
                abort(m_nesting + 1 >= kMaxNesting ? StopReason::Nesting : StopReason::Recursion);
                break;
            }
            if (resolveFrameRef(f, text, clip, frame))
                m_player->callClipFrame(clip, frame);
            break;
        }
        case ActionCode::ClipRemove: {
            std::string path = toText(m_stack.pop());
            ScriptObject* t = currentTarget(f);
            // An empty path means the current target itself. resolveTargetPath would answer null
            // for it, so the case is handled here.
            ScriptObject* clip = path.empty() ? t : (t ? resolveTargetPath(t, path, 0) : nullptr);
            if (clip && clip->clip())
                m_player->removeClip(clip);
            break;
        }
        case ActionCode::ClipDuplicate: {
            // The script pushed path, name and depth in that order. A negative depth makes the
            // action do nothing.
            int32_t depth = m_stack.pop().toInteger(h);
            std::string name = toText(m_stack.pop());
            std::string path = toText(m_stack.pop());
            ScriptObject* t = currentTarget(f);
            ScriptObject* clip = path.empty() ? t : (t ? resolveTargetPath(t, path, 0) : nullptr);
            if (depth >= 0 && clip && clip->clip())
                m_player->duplicateClip(clip, name.c_str(), depth, nullptr);
            break;
        }
        case ActionCode::PropRead:
        case ActionCode::PropWrite: {
            // The two actions differ in their operands: a write has the new value on top, above
            // the index and the path that both share.
            if (action == ActionCode::PropWrite)
                c = m_stack.pop().content();
            b = m_stack.pop().content();
            int32_t index = doubleToInt32(b.isNumber() ? b.numberValue() : toNumber(b));
            std::string path = toText(m_stack.pop());
            ScriptObject* clip = currentTarget(f);
            if (!path.empty())  // without a target (a tellTarget that named no clip) from level 0
                clip = resolveTargetPath(clip ? clip : m_root, path, 0);
            if (action == ActionCode::PropWrite) {
                if (clip && clip->clip())
                    m_player->setClipProperty(clip, index, c);
                break;
            }
            ScriptValue out;
            // A read pushes one value whatever happens, undefined when there is no clip or the
            // player has no such property, since the code that follows expects a result.
            if (!clip || !clip->clip() || !m_player->getClipProperty(clip, index, out))
                out = ScriptValue::undefined();
            m_stack.push(out);
            break;
        }
        case ActionCode::ClipPathText:
            a = m_stack.pop();
            // Only a clip gives a path; other values, plain objects and strings included, give
            // undefined.
            m_stack.push(toObject(a) && toObject(a)->clip() ? makeString(toText(a)) : ScriptValue::undefined());
            break;
        case ActionCode::UrlRequest: {
            // The URL and the target, each ended by a NUL inside the payload.
            const char* url = reinterpret_cast<const char*>(payload);
            // Both terminators must lie inside the payload, or the player would read past its end.
            // For "a", NUL, "b", NUL the length is 4, the target starts at 2 and the rest is 2. A
            // payload that ends with the URL's NUL leaves a rest of 0 and no request.
            const void* urlEnd = plen ? std::memchr(url, 0, plen) : nullptr;
            if (!urlEnd)
                break;
            const char* target = static_cast<const char*>(urlEnd) + 1;
            const size_t rest = plen - size_t(target - url);
            if (rest && std::memchr(target, 0, rest))
                m_player->urlRequest(url, target, 0, false, f.target);
            break;
        }
        case ActionCode::UrlRequestValue: {
            const std::string target = toText(m_stack.pop());
            const std::string url = toText(m_stack.pop());
            // Unlike the payload form, which passes 0 and false, this one passes the first payload
            // byte, or 0 without a payload, and true.
            m_player->urlRequest(url.c_str(), target.c_str(), plen ? payload[0] : 0, true, f.target);
            break;
        }
        case ActionCode::DragBegin: {
            const std::string path = toText(m_stack.pop());
            const bool lock = m_stack.pop().toInteger(h) != 0;
            const bool constrain = m_stack.pop().toInteger(h) == 1;
            int32_t side[4] = {0, 0, 0, 0};  // x1, y1, x2, y2, popped last first
            // The four sides are on the stack only when the constrain operand is exactly 1; for
            // other numbers none are popped and the sides stay 0. The last one pushed, y2, comes
            // off first and so fills side[3].
            for (int i = 3; constrain && i >= 0; --i)
                side[i] = m_stack.pop().toInteger(h);
            ScriptObject* target = currentTarget(f);
            // The target may be null here, and resolveTargetPath then returns null, so no drag
            // starts.
            ScriptObject* clip = path.empty() ? target : resolveTargetPath(target, path, 0);
            if (clip && clip->clip())
                m_player->startDrag(clip, lock, constrain, side[0], side[1], side[2], side[3]);
            break;
        }
        // This action and the next two take no operands and don't look at the current target, so
        // they work even when a target path named nothing.
        case ActionCode::DragEnd:
            m_player->stopDrag();
            break;
        case ActionCode::SoundsSilence:
            m_player->stopAllSounds();
            break;
        case ActionCode::QualityFlip:
            m_player->toggleQuality();
            break;
        default:
            break;
    }
    (void)h; (void)a; (void)b; (void)c;
}

}  // namespace vx
