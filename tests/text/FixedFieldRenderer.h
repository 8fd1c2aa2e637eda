#pragma once
// A text field for tests of the edit-text engine on its own, laid out by a renderer of
// fixed advances so that every expected position is counted by hand.

#include "text/field/EditText.h"
#include "text/field/EditTextRecord.h"

#include <memory>
#include <string>
#include <vector>

namespace vx::test {

using R = EditTextRecord;

// Builds a definition body (after id and bounds) from a flags word and its parts.
struct Body {
    std::vector<uint8_t> bytes;
    Body& u8(uint8_t v) { bytes.push_back(v); return *this; }
    Body& u16(uint16_t v) { bytes.push_back(uint8_t(v)); bytes.push_back(uint8_t(v >> 8)); return *this; }
    Body& str(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); bytes.push_back(0); return *this; }
};

inline std::vector<uint8_t> body(uint16_t flags, const std::string& variable = "")
{
    return Body().u16(flags).str(variable).bytes;
}

// Every character 10 units wide (letter spacing added as it is), ascent 8, descent 2.
class FixedRenderer : public FieldTextRenderer {
public:
    int32_t average = 5;
    std::u16string lastMeasured;
    Metrics metrics(const FieldRun&) override { return {8, 2, average}; }
    int32_t measure(const FieldRun& run, const char16_t* text, size_t count, int32_t) override
    {
        lastMeasured.assign(text, count);
        return int32_t(count) * (10 + run.format.letterSpacing);
    }
    void drawText(const FieldRun&, int32_t, int32_t, const char16_t*, size_t, int32_t, uint32_t) override {}
    void fillRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
    void clipTo(int32_t, int32_t, int32_t, int32_t) override {}
};

// A field whose layout units are its twips; its text rectangle is (40, width + 40).
struct Field {
    std::unique_ptr<EditText> field;
    FixedRenderer* renderer = nullptr;

    Field(uint16_t flags, int32_t width, int32_t version = 8, const std::vector<uint8_t>& b = {})
    {
        std::vector<uint8_t> bytes = b.empty() ? body(flags) : b;
        Rect bounds;
        bounds.set(0, 0, width + 80, 1000);
        field = std::make_unique<EditText>(bytes.data(), bytes.size(), bounds, version);
        auto r = std::make_unique<FixedRenderer>();
        renderer = r.get();
        field->setRenderer(std::move(r));
        field->setLayoutMatrix(Matrix::identity(false));
    }
    EditText* operator->() { return field.get(); }
    std::vector<std::u16string> lines() const
    {
        std::vector<std::u16string> out;
        for (int32_t i = 0; i < field->lineCount(); ++i) {
            std::u16string s;
            for (const TextChar& c : field->line(i).chars)
                s.push_back(c.code);
            out.push_back(s);
        }
        return out;
    }
};

}  // namespace vx::test
