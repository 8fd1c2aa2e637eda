/*
 * Turns a movie into a readable listing and decides whether it is sound enough to list to the end.
 * dumpMovie checks the raw bytes, pushes them through a MovieIntake, prints the header and gives
 * the intake's data to a TagWalker. The walker goes from tag to tag, calls itself for the tags
 * inside a sprite, and passes script bodies and clip actions to dumpActions, which reads each
 * action's fields through a Payload cursor. Damage inside an action or a placement is only noted
 * in the listing, while a bad tag header or a tag past the end goes to the error stream and fails
 * the dump.
 */
#include "tools/qvmdump/MovieDump.h"

#include <cstring>
#include <iomanip>
#include <sstream>

#include "movie/MovieFile.h"
#include "movie/MovieIntake.h"
#include "movie/StreamReader.h"
#include "movie/TagCodes.h"
#include "script/ActionCodes.h"

namespace vx {

namespace {

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable. Other control bytes
// become hex, so byte 0x01 prints as \x01, and escaping the backslash itself keeps the two apart.
std::string quoted(const uint8_t* p, size_t n)
{
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c == '\n')
            s += "\\n";
        else if (c == '\t')
            s += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        } else
            s += static_cast<char>(c);
    }
    return s + "\"";
}

// A small bounded cursor over one action payload.
struct Payload {
    // Borrowed, not owned: the action bytes must outlive the cursor.
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    // Once set by a read past the end it is not cleared, so a caller can read all its fields first
    // and test once afterwards.
    bool bad = false;

    uint32_t u8()
    {
        // A read past the end gives 0 and moves the cursor to n, which also ends loops that run
        // while at < n.
        if (at + 1 > n) {
            bad = true;
            at = n;
            return 0;
        }
        return p[at++];
    }
    uint32_t u16()
    {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // order of evaluation. The bytes 34 12 give 0x1234.
        uint32_t lo = u8();
        return lo | u8() << 8;
    }
    uint32_t u32()
    {
        uint32_t lo = u16();
        return lo | u16() << 16;
    }
    std::string str()
    {
        // Without a closing zero the rest of the payload is returned and bad is set. With one, the
        // cursor steps over it and the text leaves it out.
        size_t start = at;
        while (at < n && p[at] != 0)
            ++at;
        if (at >= n) {
            bad = true;
            return quoted(p + start, at - start);
        }
        ++at;
        return quoted(p + start, at - 1 - start);
    }
};

// The payload has no item count, so items are read until its bytes run out. Each pass takes at
// least the type byte, so the loop ends even on unknown types, which print as their number.
std::string pushItems(Payload& pl)
{
    std::ostringstream o;
    bool first = true;
    while (pl.at < pl.n) {
        if (!first)
            o << ' ';
        first = false;
        uint32_t type = pl.u8();
        switch (type) {
        case 0:
            o << pl.str();
            break;
        case 1: {
            uint32_t w = pl.u32();
            float f;
            std::memcpy(&f, &w, 4);
            // Nine significant digits are enough to tell any two floats apart; the double below
            // needs 17 for the same.
            o << "float:" << std::setprecision(9) << f;
            break;
        }
        case 2:
            o << "null";
            break;
        case 3:
            o << "undefined";
            break;
        case 4:
            o << "reg:" << pl.u8();
            break;
        case 5:
            o << (pl.u8() ? "true" : "false");
            break;
        case 6: {
            // The high word of a double comes first, though each word is little-endian in itself:
            // 1.0 is stored as 00 00 F0 3F 00 00 00 00.
            uint64_t high = pl.u32();
            uint64_t low = pl.u32();
            uint64_t bits = high << 32 | low;
            double d;
            std::memcpy(&d, &bits, 8);
            o << "double:" << std::setprecision(17) << d;
            break;
        }
        case 7:
            o << "int:" << static_cast<int32_t>(pl.u32());
            break;
        case 8:
            o << "pool8:" << pl.u8();
            break;
        case 9:
            o << "pool16:" << pl.u16();
            break;
        default:
            o << "type:" << type;
            break;
        }
    }
    return o.str();
}

} // namespace

// Walks the block action by action: a code byte, then for codes from 0x80 a two-byte little-endian
// payload length. The printed offsets count from the start of this block, not of the movie. Bodies
// of functions, with and try blocks are not nested; their actions simply follow in the same
// listing.
void dumpActions(const uint8_t* bytes, size_t n, std::ostream& out, const std::string& indent)
{
    size_t at = 0;
    while (at < n) {
        size_t start = at;
        uint8_t code = bytes[at++];
        size_t length = 0;
        if (code >= 0x80) {
            if (at + 2 > n) {
                out << indent << "@" << start << " (action header cut off)\n";
                return;
            }
            length = bytes[at] | bytes[at + 1] << 8;
            at += 2;
        }
        const ActionInfo* info = actionInfo(code);
        out << indent << "@" << start << " ";
        if (!info) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "action 0x%02X", code);
            out << buf;
        } else {
            out << info->name;
        }
        // The stated length may exceed what is left. With 3 bytes left and a length of 10 the
        // cursor sees 3, while end keeps the stated length, so the line is marked as cut off and
        // the loop then stops.
        size_t avail = at + length > n ? n - at : length;
        Payload pl{bytes + at, avail};
        size_t end = at + length;
        if (info) {
            switch (info->payload) {
            case ActionPayload::None:
            case ActionPayload::Empty:
                break;
            case ActionPayload::U8:
                out << ' ' << pl.u8();
                break;
            case ActionPayload::U16:
                out << ' ' << pl.u16();
                break;
            case ActionPayload::Branch: {
                int16_t off = static_cast<int16_t>(pl.u16());
                // Branch offsets count from the end of the branch action. One at @0 with its
                // 3-byte header and 2-byte payload ends at 5, so an offset of -5 leads back to @0.
                out << ' ' << off << "  ; -> @" << static_cast<int64_t>(end) + off;
                break;
            }
            case ActionPayload::FrameWait: {
                uint32_t f = pl.u16();
                out << ' ' << f << ' ' << pl.u8();
                break;
            }
            case ActionPayload::CString:
                out << ' ' << pl.str();
                break;
            case ActionPayload::TwoCStrings: {
                std::string a = pl.str();
                out << ' ' << a << ' ' << pl.str();
                break;
            }
            case ActionPayload::Pool: {
                // The count comes from the data, so the loop also stops at the first string that
                // runs past the payload; a count of 65535 over a short payload does not print
                // thousands of empty strings.
                uint32_t count = pl.u16();
                for (uint32_t i = 0; i < count && !pl.bad; ++i)
                    out << ' ' << pl.str();
                break;
            }
            case ActionPayload::Push:
                out << ' ' << pushItems(pl);
                break;
            case ActionPayload::With:
                out << "  ; body " << pl.u16() << " bytes";
                break;
            case ActionPayload::Try: {
                uint32_t flags = pl.u8();
                // The three sizes stand before the catch name or register and have to be read even
                // when the flags say that a part is absent; only the parts present are printed.
                uint32_t t = pl.u16(), c = pl.u16(), f = pl.u16();
                if (flags & kTryCatchInRegister)
                    out << " reg=" << pl.u8();
                else
                    out << ' ' << pl.str();
                out << "  ; try " << t << (flags & kTryHasCatch ? ", catch " + std::to_string(c) : std::string())
                    << (flags & kTryHasFinally ? ", finally " + std::to_string(f) : std::string()) << " bytes";
                break;
            }
            case ActionPayload::Function: {
                out << ' ' << pl.str();
                uint32_t count = pl.u16();
                for (uint32_t i = 0; i < count && !pl.bad; ++i)
                    out << ' ' << pl.str();
                out << "  ; body " << pl.u16() << " bytes";
                break;
            }
            case ActionPayload::FunctionExt: {
                out << ' ' << pl.str();
                // The parameter count comes before the register count and flags, so it is kept
                // until the loop below, where each parameter is a register byte followed by its
                // name.
                uint32_t count = pl.u16();
                out << " registers=" << pl.u8();
                char buf[16];
                std::snprintf(buf, sizeof buf, "0x%X", pl.u16());
                out << " flags=" << buf;
                for (uint32_t i = 0; i < count && !pl.bad; ++i) {
                    uint32_t reg = pl.u8();
                    out << " param=" << reg << ':' << pl.str();
                }
                out << "  ; body " << pl.u16() << " bytes";
                break;
            }
            case ActionPayload::FrameGotoValue: {
                uint32_t flags = pl.u8();
                out << ' ' << flags;
                // The bias is stored only when this flag is set; reading it without the flag would
                // mark a whole payload as cut off.
                if (flags & 2)
                    out << " bias=" << pl.u16();
                break;
            }
            }
        } else if (length > 0) {
            out << " (" << length << " payload bytes)";
        }
        // Two cases meet here: fields that need more bytes than the payload has, and a payload
        // that reaches past the block.
        if (pl.bad || end > n)
            out << "  ; payload cut off";
        out << '\n';
        // Code 0 ends the block, and bytes after it are not listed.
        if (code == 0x00)
            return;
        // Going on from the stated end, not from the cursor, skips unread payload bytes and keeps
        // the place after unknown actions.
        at = end;
    }
}

namespace {

// Prints tags from one buffer. All positions are offsets from data, also inside sprites, so a
// printed tag offset can be looked up directly in the movie data.
struct TagWalker {
    std::ostream& out;
    std::ostream& errors;
    const uint8_t* data;

    // The fields of a PlaceChar2/PlaceChar3 body, and its clip actions disassembled.
    void placement(const StreamReader& tag, bool third, int32_t version, const std::string& indent)
    {
        // Works on a copy, so the reader in walk keeps its place, and the limit holds the reads to
        // this tag.
        StreamReader p = tag;
        p.setLimit(tag.tagEnd());
        uint32_t flags = p.takeU8();
        // PlaceChar3 has a second flag byte, which supplies the bits from 0x100 up; for PlaceChar2
        // these stay clear. The optional fields below must be read in this order, since each one
        // starts where the last ended.
        if (third)
            flags |= uint32_t(p.takeU8()) << 8;
        char buf[64];
        std::snprintf(buf, sizeof buf, "flags 0x%X depth %u", flags, unsigned(p.takeU16()));
        out << indent << buf;
        if (flags & 0x02)
            out << " id " << p.takeU16();
        if (flags & 0x04) {
            Matrix m;
            p.readMatrix(m);
            out << " matrix " << m.a << ',' << m.b << ',' << m.c << ',' << m.d << ',' << m.tx << ',' << m.ty;
        }
        if (flags & 0x08) {
            ColorTransform c;
            p.readColorTransform(c, true);
            out << " cxform mul " << c.redMul << ',' << c.greenMul << ',' << c.blueMul << ',' << c.alphaMul << " add "
                << c.redAdd << ',' << c.greenAdd << ',' << c.blueAdd << ',' << c.alphaAdd;
        }
        if (flags & 0x10)
            out << " ratio " << p.takeU16();
        if (flags & 0x20) {
            // The name is taken as the span the cursor moved over, less its closing zero when
            // there is one.
            int32_t start = p.position;
            p.skipCString();
            size_t n = static_cast<size_t>(p.position - start);
            if (n > 0 && data[p.position - 1] == 0)
                --n;
            out << " name " << quoted(data + start, n);
        }
        if (flags & 0x40)
            out << " clipdepth " << p.takeU16();
        if (flags & 0x100)
            out << " filters";  // the filter list is not decoded here; it runs to the blend mode
        else {
            if (flags & 0x200)
                out << " blend " << unsigned(p.takeU8());
            if (flags & 0x400)
                out << " cache " << unsigned(p.takeU8());
        }
        out << (p.overran() ? "  ; fields run past the tag" : "") << '\n';
        // Clip actions need flag 0x80. With filters the cursor still stands before the undecoded
        // list, so where the clip actions start is not known and they are left out.
        if (!(flags & 0x80) || (flags & 0x100))
            return;
        // Clip actions: a reserved u16, the all-events mask, then records up to a zero mask.
        bool wide = version >= 6;
        p.takeU16();
        wide ? p.takeU32() : p.takeU16();
        while (!p.overran() && p.position < tag.tagEnd()) {
            uint32_t mask = wide ? p.takeU32() : p.takeU16();
            if (mask == 0 || p.overran())
                break;
            uint32_t size = p.takeU32();
            // Added in 64 bits so that a huge size cannot wrap round and seem to end inside the
            // tag.
            int64_t end = int64_t(p.position) + size;
            if (size > 0x7fffffff || end > tag.tagEnd()) {
                out << indent << "on 0x" << std::hex << mask << std::dec << "  ; record size runs past the tag\n";
                return;
            }
            out << indent << "on 0x" << std::hex << mask << std::dec;
            int32_t actions = p.position;
            // With this event bit the first byte of the record is a key code. It counts towards
            // the size, so a size of 10 leaves 9 bytes of actions. A 16-bit mask cannot hold the
            // bit.
            if ((mask & 0x20000) && size > 0) {
                out << " key " << unsigned(data[p.position]);
                ++actions;
            }
            out << '\n';
            dumpActions(data + actions, static_cast<size_t>(end - actions), out, indent + "  ");
            // The next record is found by the stated size, as the disassembly may stop earlier at
            // its end code.
            p.position = static_cast<int32_t>(end);
        }
    }

    // Returns false after reporting an error.
    bool walk(int32_t start, int32_t end, int32_t version, const std::string& indent)
    {
        // Each level has its own reader, bounded by end, and its own frame count from 0, so
        // walking a sprite does not disturb the timeline around it.
        StreamReader r;
        r.attach(data, start, version, end);
        int frame = 0;
        out << indent << "frame 0:\n";
        while (true) {
            // Data that stops on a tag boundary without a TimelineEnd is noted but not treated as
            // an error.
            if (r.position >= end) {
                out << indent << "(data ends without a TimelineEnd tag)\n";
                return true;
            }
            int32_t code = r.readTagHeader(end);
            if (code == StreamReader::kTagIncomplete) {
                errors << "error: the tag at offset " << r.tagStart() << " runs past the end of the data\n";
                return false;
            }
            if (code == StreamReader::kTagMalformed) {
                errors << "error: malformed tag header at offset " << r.tagStart() << "\n";
                return false;
            }
            int32_t bodyStart = r.position;
            int32_t bodyEnd = r.tagEnd();
            const char* name = tagName(code);
            // A header of 6 bytes is the long form, the two-byte code word followed by a four-byte
            // length.
            bool longForm = bodyStart - r.tagStart() == 6;
            out << indent << "  @" << r.tagStart() << " " << (name ? name : "Unknown") << " (" << code << ") length "
                << bodyEnd - bodyStart << (longForm ? " long" : "") << '\n';
            const std::string inner = indent + "      ";
            if (code == static_cast<int32_t>(TagCode::FrameScript)) {
                dumpActions(data + bodyStart, static_cast<size_t>(bodyEnd - bodyStart), out, inner);
            } else if (code == static_cast<int32_t>(TagCode::SpriteInitScript) && bodyEnd - bodyStart >= 2) {
                // The body begins with the two-byte sprite id, and the actions follow it. A body
                // too short for the id gets its header line only.
                out << inner << "sprite " << (data[bodyStart] | data[bodyStart + 1] << 8) << '\n';
                dumpActions(data + bodyStart + 2, static_cast<size_t>(bodyEnd - bodyStart - 2), out, inner);
            } else if (code == static_cast<int32_t>(TagCode::FrameName)) {
                // The label is read through a copy limited to this tag, and the printed length is
                // capped at the body's size.
                StreamReader s = r;
                s.setLimit(bodyEnd);
                const char* label = s.readCString();
                if (label)
                    out << inner << quoted(reinterpret_cast<const uint8_t*>(label), std::strlen(label) < size_t(bodyEnd - bodyStart) ? std::strlen(label) : size_t(bodyEnd - bodyStart)) << '\n';
            } else if (code == static_cast<int32_t>(TagCode::PlaceChar2) || code == static_cast<int32_t>(TagCode::PlaceChar3)) {
                placement(r, code == static_cast<int32_t>(TagCode::PlaceChar3), version, inner);
            } else if (code == static_cast<int32_t>(TagCode::SpriteDef) && bodyEnd - bodyStart >= 4) {
                out << inner << "sprite " << (data[bodyStart] | data[bodyStart + 1] << 8) << ", frames "
                    << (data[bodyStart + 2] | data[bodyStart + 3] << 8) << '\n';
                // The nested tags start after the two-byte id and two-byte frame count. An error
                // inside the sprite ends the whole dump.
                if (!walk(bodyStart + 4, bodyEnd, version, inner))
                    return false;
            }
            // Moves to the next tag however much of the body was decoded, so unknown or damaged
            // bodies do not upset the tags after them.
            r.position = bodyEnd;
            if (code == static_cast<int32_t>(TagCode::TimelineEnd))
                return true;
            // The heading of the next frame is printed as soon as a frame closes, so a movie with
            // one FrameBreak shows "frame 1:" with just the TimelineEnd tag under it.
            if (code == static_cast<int32_t>(TagCode::FrameBreak))
                out << indent << "frame " << ++frame << ":\n";
        }
    }
};

} // namespace

int dumpMovie(const std::vector<uint8_t>& file, std::ostream& out, std::ostream& errors)
{
    if (!startsLikeMovie(file.data(), file.size())) {
        errors << "error: not a movie: it does not begin with a movie signature (\"MVQ\" or \"CVQ\")\n";
        return 1;
    }
    if (file.size() < 8) {
        errors << "error: the movie is truncated: " << file.size() << " bytes, the header alone has 8\n";
        return 1;
    }
    // Positions and lengths are handled as int32_t further on, so larger files are turned away
    // before the intake sees them.
    if (file.size() > 0x7ffffffe) {
        errors << "error: file too large\n";
        return 1;
    }
    IntakeHooks hooks;
    MovieIntake intake(hooks);
    intake.pushData(file.data(), file.size());
    switch (intake.status()) {
    case kIntakeBadHeader:
        errors << "error: bad movie header: the length it gives is below the header's own 8 bytes\n";
        return 1;
    case kIntakeOutOfMemory:
        errors << "error: the header's length cannot be held in memory\n";
        return 1;
    case kIntakeInflateError:
        errors << "error: the compressed data is damaged\n";
        return 1;
    // Data that merely stops short is not one of the cases above; isComplete tells it apart below.
    default:
        break;
    }
    // Printed before the completeness check, so a truncated movie still shows its signature,
    // version and length.
    out << "signature " << (intake.compressed() ? "CVQ" : "MVQ") << " version " << intake.headerVersion()
        << " length " << intake.length() << '\n';
    if (!intake.isComplete()) {
        errors << "error: the movie is truncated: " << intake.present() << " of " << intake.length()
               << " bytes present\n";
        return 1;
    }
    if (!intake.headerParsed()) {
        errors << "error: the movie is too short for its frame rectangle, rate and count\n";
        return 1;
    }
    const Rect& r = intake.frameRect();
    char rate[32];
    // Dropping the low 8 bits leaves 8.8 fixed point, so 0x0C00 prints as "12.00 (0x0C00)".
    std::snprintf(rate, sizeof rate, "%.2f (0x%04X)", (intake.frameRate() >> 8) / 256.0, intake.frameRate() >> 8);
    out << "rect " << r.xmin << ',' << r.xmax << ',' << r.ymin << ',' << r.ymax << " rate " << rate << " frames "
        << intake.frameCount() << '\n';
    // The walker keeps only a pointer to the intake's data, so the intake must stay alive until
    // the walk is done.
    TagWalker walker{out, errors, intake.data()};
    return walker.walk(intake.firstTagPosition(), intake.length(), intake.headerVersion(), "") ? 0 : 1;
}

} // namespace vx
