// Printing as movies ask for it, played through the headless player whose print dialog
// prints to a PDF file: print targets over frames labelled "#p", the PrintJob class, and a
// dialog the user cancels. The PDF files are read back here: their pages, their paper and
// what the pages draw.

#include "movie/player/PrintRequest.h"
#include "movie/timeline/Timeline.h"
#include "platform/PrintDocument.h"
#include "shell/PrintJob.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace vx {
namespace {

// What a PDF file holds: its page objects with their paper, and the inflated streams of
// each page's drawing in page order.
struct PdfFile {
    bool exists = false;
    std::vector<std::string> mediaBoxes;  // "0 0 W H" a page
    std::vector<std::string> streams;     // every stream, inflated
    std::string all;                      // the streams joined
    std::string bytes;                    // the whole file

    explicit PdfFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        exists = bool(in);
        bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        static const std::regex page(R"(/Type /Page\b(?!s)[^]*?/MediaBox \[ ([^\]]*) \])");
        for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), page); it != std::sregex_iterator(); ++it)
            mediaBoxes.push_back((*it)[1]);
        for (size_t at = bytes.find("stream\n"); at != std::string::npos; at = bytes.find("stream\n", at)) {
            at += 7;
            const size_t end = bytes.find("endstream", at);
            if (end == std::string::npos)
                break;
            streams.push_back(inflate(bytes.substr(at, end - at)));
            all += streams.back();
            at = end + 9;
        }
    }

    int pages() const { return int(mediaBoxes.size()); }

    // The sizes ("WxH") of the pictures the file holds.
    std::vector<std::string> images() const
    {
        std::vector<std::string> out;
        static const std::regex image(R"(/Subtype /Image\s*/Width (\d+)\s*/Height (\d+))");
        for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), image); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str() + "x" + (*it)[2].str());
        return out;
    }

    static std::string inflate(const std::string& packed)
    {
        std::string out(packed.size() * 8 + 4096, '\0');
        for (;;) {
            uLongf size = uLongf(out.size());
            const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                                          reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size()));
            if (status == Z_BUF_ERROR && out.size() < (64u << 20)) {
                out.resize(out.size() * 4);
                continue;
            }
            if (status != Z_OK)
                return packed;  // not deflated
            out.resize(size);
            return out;
        }
    }
};

struct PrintPlayer : test::ScriptedPlayer<> {
    test::TempDir dir;
    std::string pdf = (std::filesystem::path(dir.path()) / "printed.pdf").string();

    void play(const std::string& source, int frames = 1, bool accept = true)
    {
        host.window().printPdfPath = accept ? pdf : std::string();
        ASSERT_TRUE(open(assembleMovie(source), "file:///print.qvm"));
        tick(frames);
    }
    std::string dialogs()
    {
        std::string out;
        for (const std::string& line : host.window().hostOperations)
            if (line.rfind("print", 0) == 0)
                out += line + "|";
        return out;
    }
};

// A 400 x 300 movie: a red square (with a black outline) on frame 1 and a blue circle on
// frame 3, both frames labelled "#p"; `script` runs on frame 1.
std::string labelledMovie(const std::string& script, const std::string& extraFrames = "")
{
    return R"(movie version=8 rect=0,8000,0,6000
background #FFFFCC
shape 1 form=3 bounds=0,2000,0,2000
  fill solid #FF0000FF
  linestyle 40 #000000FF
  style move=0,0 fill0=1 line=1
  edge 2000 0
  edge 0 2000
  edge -2000 0
  edge 0 -2000
end
shape 2 form=3 bounds=0,2000,0,2000
  fill solid #0000FFFF
  style move=1000,0 fill0=1
  curve 1000 0 0 1000
  curve 0 1000 -1000 0
  curve -1000 0 0 -1000
  curve 0 -1000 1000 0
end
place2 1 id=1 translate=1000,1000
label #p
script
)" + script + R"(
end
frame
frame
remove 1
place2 2 id=2 translate=3000,2000
label #p
frame
)" + extraFrames;
}

TEST(Printing, LabelledFramesPrintOnePageEachAsVectors)
{
    PrintPlayer p;
    p.play(labelledMovie("UrlRequest \"Print:\" \"_level0\"\nClipStop"));
    EXPECT_EQ(p.dialogs(), "print dialog offering pages 1 to 2: printing to " + p.pdf + "|");
    const PdfFile pdf(p.pdf);
    ASSERT_TRUE(pdf.exists);
    ASSERT_EQ(pdf.pages(), 2);
    EXPECT_EQ(pdf.mediaBoxes[0], "0 0 595 842");  // A4 in points
    ASSERT_GE(pdf.streams.size(), 2u);
    // Page 1 the red square with its outline, page 2 the blue circle of frame 3, both drawn
    // as paths on the movie's background; no pictures.
    EXPECT_NE(pdf.streams[0].find("1 1 0.8 rg"), std::string::npos);
    EXPECT_NE(pdf.streams[0].find("1 0 0 rg"), std::string::npos);
    EXPECT_NE(pdf.streams[0].find("0 0 0 RG"), std::string::npos);
    EXPECT_EQ(pdf.streams[0].find("0 0 1 rg"), std::string::npos);
    EXPECT_NE(pdf.streams[1].find("0 0 1 rg"), std::string::npos);
    EXPECT_NE(pdf.streams[1].find(" c "), std::string::npos);  // curves
    EXPECT_EQ(pdf.all.find(" Do"), std::string::npos);
    // The movie fits the page's width: its 400 pixels over 595 points.
    EXPECT_NE(pdf.streams[0].find("74.375 74.375 148.742 148.742 re"), std::string::npos);
    // The movie is back on its first frame.
    EXPECT_EQ(p.host.level0()->frame(), 0);
}

TEST(Printing, PrintTargetsChooseFramesBoundsAndPictures)
{
    // Without "#p" labels every frame prints; "PrintAsBitmap:" draws pictures.
    struct Case {
        const char* url;
        const char* labels;  // replaced in the movie
        int pages;
        bool picture;
    } cases[] = {
        {"Print:", "#p", 2, false},
        {"PrintAsBitmap:", "#p", 2, true},
        {"Print:#bmax", "#p", 2, false},
        {"PrintAsBitmap:#bframe", "other", 3, true},
        {"Print:", "other", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + std::string(" ") + c.labels);
        PrintPlayer p;
        std::string movie = labelledMovie(std::string("UrlRequest \"") + c.url + "\" \"_level0\"\nClipStop");
        for (size_t at = movie.find("label #p"); at != std::string::npos; at = movie.find("label #p", at + 1))
            movie.replace(at, 8, std::string("label ") + c.labels);
        p.play(movie);
        const PdfFile pdf(p.pdf);
        EXPECT_EQ(pdf.pages(), c.pages);
        EXPECT_EQ(pdf.all.find(" Do") != std::string::npos, c.picture);
    }
}

TEST(Printing, PrintJobPrintsPagesOfClipsAndFrames)
{
    PrintPlayer p;
    const std::string script = test::MiniScript::compile(R"(
        job = new PrintJob();
        trace(job.pageWidth);
        other = new PrintJob();
        trace(job.start());
        trace(other.start());
        trace(job.paperWidth);
        trace(job.paperHeight);
        trace(job.pageWidth);
        trace(job.pageHeight);
        trace(job.orientation);
        job.paperWidth = 5;
        trace(job.paperWidth);
        trace(job.addPage(0));
        trace(job.addPage("_level0", { xMin: 0, xMax: 100, yMin: 0, yMax: 50 }, { printAsBitmap: true }, 3));
        trace(job.addPage(0, { xMin: 100, xMax: 0, yMin: 0, yMax: 50 }, null, 1));
        job.send();
        trace(job.addPage(0));
        trace(job.pageWidth);
    )");
    p.play(labelledMovie(script + "ClipStop"));
    EXPECT_EQ(p.take(), "undefined|true|undefined|595|842|595|842|portrait|595|true|true|true|undefined|undefined|");
    EXPECT_EQ(p.dialogs(), "print dialog: printing to " + p.pdf + "|");
    const PdfFile pdf(p.pdf);
    ASSERT_EQ(pdf.pages(), 3);
    // Page 2 is the picture of frame 3's corner; pages 1 and 3 frame 1 drawn as paths.
    ASSERT_GE(pdf.streams.size(), 3u);
    EXPECT_NE(pdf.streams[0].find("1 0 0 rg"), std::string::npos);
    EXPECT_NE(pdf.all.find(" Do"), std::string::npos);
    EXPECT_EQ(p.host.level0()->frame(), 0);
}

TEST(Printing, FailuresEndTheJobAndACancelledDialogPrintsNothing)
{
    {
        // The user cancels: start answers false and no file is written.
        PrintPlayer p;
        p.play(labelledMovie(test::MiniScript::compile(R"(
            job = new PrintJob();
            trace(job.start());
            trace(job.addPage(0));
            again = new PrintJob();
            trace(again.start());
        )") + "UrlRequest \"Print:\" \"_level0\"\nClipStop"),
               1, false);
        EXPECT_EQ(p.take(), "false|undefined|false|");
        EXPECT_EQ(p.dialogs(), "print dialog: cancelled|print dialog: cancelled|print dialog offering pages 1 to 2: cancelled|");
        EXPECT_FALSE(std::filesystem::exists(p.pdf));
    }
    {
        // addPage before start ends the job; start twice ends it; an unknown clip ends it
        // with the pages printed so far.
        PrintPlayer p;
        p.play(labelledMovie(test::MiniScript::compile(R"(
            a = new PrintJob();
            trace(a.addPage(0));
            trace(a.start());
            b = new PrintJob();
            trace(b.start());
            trace(b.start());
            c = new PrintJob();
            trace(c.start());
            trace(c.addPage(0));
            trace(c.addPage("nothing"));
            trace(c.addPage(0));
        )") + "ClipStop"));
        EXPECT_EQ(p.take(), "false|undefined|true|false|true|true|false|undefined|");
        const PdfFile pdf(p.pdf);
        EXPECT_EQ(pdf.pages(), 1);
    }
}

TEST(Printing, APlayingMovieGoesOnFromItsFrameAfterPrinting)
{
    // Frame 2 prints while the movie plays; it plays on from frame 2.
    PrintPlayer p;
    std::string movie = labelledMovie("");
    movie.replace(movie.find("frame\nframe\n"), 12, "frame\nscript\nUrlRequest \"Print:\" \"_level0\"\nend\nframe\n");
    p.play(movie + "frame\nframe\n", 2);
    EXPECT_EQ(PdfFile(p.pdf).pages(), 2);
    EXPECT_EQ(p.host.level0()->frame(), 2);
    p.tick();
    EXPECT_EQ(p.host.level0()->frame(), 3);
}

// A print dialog that prints onto pictures of its pages (paper of 400 x 300 points at 72
// dots per inch: a device pixel for each pixel of a 400 x 300 movie).
struct PictureWindow : HeadlessWindow {
    std::vector<std::vector<uint32_t>> pages;
    int32_t width = 0;

    bool showPrintDialog(PrintRequest& request) override
    {
        platform::PrintPaper paper;
        paper.widthPt = 400;
        paper.heightPt = 300;
        paper.dpi = 72;
        request.document = platform::createPictureDocument(
            paper, [this](const uint32_t* pixels, int32_t w, int32_t h, int32_t stride) {
                width = w;
                std::vector<uint32_t>& page = pages.emplace_back();
                for (int32_t y = 0; y < h; ++y) {
                    const uint32_t* row = pixels + size_t(y) * size_t(stride / 4);
                    page.insert(page.end(), row, row + w);
                }
            });
        return request.document != nullptr;
    }
    uint32_t at(int32_t x, int32_t y) const { return pages.back()[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; }
};

// A 400 x 300 movie on white that shows what vector pages hold besides solid shapes: a
// bitmap fill of four 50-pixel squares (red, green / blue, yellow) at 140,20; a circle at
// 320,70 (radius 50) clipping a green square at 260..380 x 10..130; a box gradient red to
// blue over 20..120 x 20..120; an orange rectangle (20..180 x 150..280) masked by a script
// to 60..140 x 180..250; a yellow text field at 220..390 x 160..220, focused with its word
// selected; navy static text
// "HI" 40 pixels high on the baseline 275 from x 220; a bitmap of two colours, one of them
// transparent, in 30-pixel squares at 320..380 x 235..295 (maroon on the diagonal going
// down to the left); the same bitmap repeated in half-pixel squares over 10..50 x 255..295.
// `print` prints it.
std::string mixedMovie(const std::string& print)
{
    const std::string script = test::MiniScript::compile(R"(
        g = _root.createEmptyMovieClip("g", 20);
        g.beginGradientFill("linear", new Array(16711680, 255), new Array(100, 100), new Array(0, 255),
                            { matrixType: "box", x: 20, y: 20, w: 100, h: 100, r: 0 });
        g.moveTo(20, 20); g.lineTo(120, 20); g.lineTo(120, 120); g.lineTo(20, 120); g.lineTo(20, 20);
        g.endFill();
        c = _root.createEmptyMovieClip("c", 21);
        c.beginFill(16744448);
        c.moveTo(20, 150); c.lineTo(180, 150); c.lineTo(180, 280); c.lineTo(20, 280); c.lineTo(20, 150);
        c.endFill();
        k = _root.createEmptyMovieClip("k", 22);
        k.beginFill(0);
        k.moveTo(60, 180); k.lineTo(140, 180); k.lineTo(140, 250); k.lineTo(60, 250); k.lineTo(60, 180);
        k.endFill();
        c.setMask(k);
        _root.createTextField("t", 23, 220, 160, 170, 60);
        t.background = true;
        t.backgroundColor = 16776960;
        t.text = "Printed";
        Selection.setFocus(t);
        Selection.setSelection(0, 7);
    )");
    return R"(movie version=8 rect=0,8000,0,6000
background #FFFFFF
lossless 1 format=5 width=2 height=2 pixels=FFFF0000,FF00FF00,FF0000FF,FFFFFF00
shape 2 form=3 bounds=0,2000,0,2000
  fill bitmap 1 clipped nosmooth scale=1000,1000
  style move=0,0 fill0=1
  edge 2000 0
  edge 0 2000
  edge -2000 0
  edge 0 -2000
end
shape 3 form=3 bounds=0,2000,0,2000
  fill solid #000000FF
  style move=1000,0 fill0=1
  curve 1000 0 0 1000
  curve 0 1000 -1000 0
  curve -1000 0 0 -1000
  curve 0 -1000 1000 0
end
shape 4 form=3 bounds=0,2400,0,2400
  fill solid #00FF00FF
  style move=0,0 fill0=1
  edge 2400 0
  edge 0 2400
  edge -2400 0
  edge 0 -2400
end
font 5 chars="HI"
text 6 bounds=0,2000,0,1000 second
  run font=5 height=800 color=#000080FF x=0 y=700 glyphs=0:600,1:300
end
lossless 7 alpha format=3 width=2 height=2 colors=00000000,FF800000 pixels=0,1,1,0
shape 8 form=3 bounds=0,1200,0,1200
  fill bitmap 7 clipped nosmooth scale=600,600
  style move=0,0 fill0=1
  edge 1200 0
  edge 0 1200
  edge -1200 0
  edge 0 -1200
end
place2 1 id=2 translate=2800,400
place2 5 id=6 translate=4400,4800
place2 6 id=8 translate=6400,4700
shape 9 form=3 bounds=0,800,0,800
  fill bitmap 7 nosmooth scale=10,10
  style move=0,0 fill0=1
  edge 800 0
  edge 0 800
  edge -800 0
  edge 0 -800
end
place2 7 id=9 translate=200,5100
font 10 chars="HI" device
fontinfo 10 "DejaVu Sans" chars="HI"
text 11 bounds=0,1000,-500,100
  run font=10 height=400 color=#008000 x=0 y=0 glyphs=0:300,1:120
end
place2 8 id=11 translate=3000,5800
place2 10 id=3 translate=5400,400 clipdepth=11
place2 11 id=4 translate=5200,200
script
)" + script + print + R"(
ClipStop
end
frame
)";
}

TEST(Printing, GradientsBitmapsMasksAndTextPrintOnAVectorPage)
{
    const std::string print = test::MiniScript::compile(R"(
        job = new PrintJob();
        job.start();
        job.addPage(0);
        job.send();
    )");
    {
        // Where each thing lands on the page.
        test::ScriptedPlayer<NullHostWith<PictureWindow>> p;
        ASSERT_TRUE(p.open(assembleMovie(mixedMovie(print)), "file:///print.qvm"));
        p.tick();
        ASSERT_EQ(p.host.window().pages.size(), 1u);
        const PictureWindow& w = p.host.window();
        ASSERT_EQ(w.width, 400);
        struct Spot {
            int32_t x, y;
            uint32_t rgb;
        } spots[] = {
            {165, 45, 0xFF0000}, {215, 45, 0x00FF00}, {165, 95, 0x0000FF}, {215, 95, 0xFFFF00},  // bitmap
            {320, 70, 0x00FF00}, {320, 115, 0x00FF00}, {265, 15, 0xFFFFFF}, {375, 125, 0xFFFFFF},  // clipped
            {100, 215, 0xFF8000}, {30, 160, 0xFFFFFF}, {170, 270, 0xFFFFFF},                      // masked
            {385, 215, 0xFFFF00}, {5, 5, 0xFFFFFF},
            {335, 250, 0xFFFFFF}, {365, 250, 0x800000}, {335, 280, 0x800000}, {365, 280, 0xFFFFFF},  // two colours
        };
        for (const Spot& s : spots)
            EXPECT_EQ(w.at(s.x, s.y), s.rgb) << s.x << "," << s.y;
        // The gradient runs from red on the left to blue on the right.
        const uint32_t left = w.at(24, 70), right = w.at(116, 70);
        EXPECT_GT(left >> 16 & 0xFF, 0xE0u);
        EXPECT_LT(left & 0xFF, 0x20u);
        EXPECT_GT(right & 0xFF, 0xE0u);
        EXPECT_LT(right >> 16 & 0xFF, 0x20u);
        // The text draws something dark in the field.
        bool dark = false;
        for (int32_t y = 162; y < 218 && !dark; ++y)
            for (int32_t x = 222; x < 388 && !dark; ++x)
                dark = (w.at(x, y) & 0xFF) < 0x40 && (w.at(x, y) >> 8 & 0xFF) < 0x40;
        EXPECT_TRUE(dark);
        // The field has the focus and its word is selected: neither prints.
        int32_t black = 0;
        for (int32_t y = 162; y < 176; ++y)
            for (int32_t x = 222; x < 262; ++x)
                black += w.at(x, y) == 0;
        EXPECT_LT(black, 100) << black;
        // The "H" of the static text; the device text.
        EXPECT_EQ(w.at(224, 260), 0x000080u);
        EXPECT_EQ(w.at(235, 260), 0x000080u);
        bool green = false;
        for (int32_t y = 272; y < 291 && !green; ++y)
            for (int32_t x = 150; x < 175 && !green; ++x)
                green = w.at(x, y) == 0x008000u;
        EXPECT_TRUE(green);
    }
    {
        // In the PDF file: solid shapes and clips are paths, the text field's words are text
        // in a font the file holds, and the gradient and the bitmap are pictures of their own
        // areas, not one of the whole page.
        PrintPlayer p;
        p.play(mixedMovie(print));
        const PdfFile pdf(p.pdf);
        ASSERT_EQ(pdf.pages(), 1);
        EXPECT_NE(pdf.all.find("1 0.501961 0 rg"), std::string::npos);  // the orange rectangle
        EXPECT_NE(pdf.all.find("0 1 0 rg"), std::string::npos);         // the green square
        EXPECT_NE(pdf.all.find("0 0 0.501961 rg"), std::string::npos);  // the static text's glyphs
        EXPECT_NE(pdf.all.find("0 0.501961 0 rg"), std::string::npos);  // and the device text
        EXPECT_NE(pdf.all.find("W n"), std::string::npos);               // clip paths
        EXPECT_NE(pdf.all.find(" Tf"), std::string::npos);
        EXPECT_NE(pdf.bytes.find("/FontFile"), std::string::npos);
        // The gradient and the bitmaps at a quarter of the printer's resolution (the two-colour
        // bitmap with its transparency as a second picture), the repeated bitmap at half of
        // it: a quarter would give less than a pixel to each of its pixels.
        EXPECT_EQ(pdf.images(),
                  (std::vector<std::string>{"104x104", "62x62", "62x62", "84x84", "84x84", "104x104"}));
    }
}

TEST(Printing, TextSmoothedInColourStripesOnScreenPrintsInGrey)
{
    // A desktop that smooths text in red, green and blue stripes has them for its screen's
    // pixels; paper has none, so advanced text prints in grey on vector and picture pages.
    const std::string print = test::MiniScript::compile(R"(
        job = new PrintJob();
        job.start();
        job.addPage(0);
        job.addPage(0, null, { printAsBitmap: true });
        job.send();
    )");
    const std::string source = R"(movie version=8 rect=0,8000,0,6000
background #FFFFFF
font 1 chars="HI"
edittext 11 bounds=0,4000,0,1100 embed readonly font=1 height=800 color=#000000FF text="HIH"
tag 74 0B00 40 00000000 00000000 00
place2 2 id=11 translate=200,200
script
)" + print + R"(
ClipStop
end
frame
)";
    test::ScriptedPlayer<NullHostWith<PictureWindow>> p;
    p.host.window().subpixelText = true;
    ASSERT_TRUE(p.open(assembleMovie(source), "file:///print.qvm"));
    p.tick();
    ASSERT_EQ(p.host.window().pages.size(), 2u);
    for (const std::vector<uint32_t>& page : p.host.window().pages) {
        int32_t ink = 0, fringed = 0;
        for (const uint32_t c : page) {
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            ink += g < 0x80;
            fringed += std::max({std::abs(r - g), std::abs(g - b), std::abs(r - b)}) > 24;
        }
        EXPECT_GT(ink, 150);
        EXPECT_EQ(fringed, 0);
    }
}

TEST(Printing, BitmapPagesAreHalvedUntilTheyFit)
{
    struct Case {
        int32_t w, h, expectW, expectH;
    } cases[] = {
        {4800, 6600, 1200, 1650},  // halved twice
        {1000, 1000, 1000, 1000},
        {2881, 10, 1440, 5},       // a side above 2,880
        {1, 100000, 0, 0},         // nothing is left
        {100000, 100000, 1562, 1562},
    };
    for (const Case& c : cases) {
        int32_t w = c.w, h = c.h;
        PrintPages::bitmapPageSize(w, h);
        EXPECT_EQ(w, c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.expectH) << c.w << "x" << c.h;
    }
}

// A field printed on a picture page, or drawn into a BitmapData at another scale, is laid
// out at that scale for the time of the picture only: the lines it shows, and with them
// how far it scrolls, are the stage's again at once, with no change to draw it anew.
TEST(Printing, AFieldOnAPictureKeepsTheLinesTheStageShows)
{
    const std::string script = test::MiniScript::compile(R"(
        _root.createTextField("u", 2, 20, 60, 83, 47);
        u.multiline = true;
        u.wordWrap = true;
        u.text = "Printed words in a field that wraps over many lines of text, more than it shows at once, so it scrolls";
        u.scroll = 2;
        show = function() { trace(u.maxscroll + " " + u.bottomScroll + " " + u.scroll + " " + u.textHeight); };
        show();
        job = new PrintJob();
        job.start();
        job.addPage(0, null, { printAsBitmap: true });
        job.send();
        show();
        B = flash.display.BitmapData;
        M = flash.geom.Matrix;
        picture = new B(400, 400);
        m = new M();
        m.scale(3, 3);
        picture.draw(_root, m);
        show();
    )");
    PrintPlayer p;
    p.play("movie version=8 rect=0,8000,0,6000\nscript\n" + script + "ClipStop\nend\nframe\n");
    const std::string before = p.take();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.size() % 3, 0u);
    const std::string first = before.substr(0, before.size() / 3);
    EXPECT_EQ(before, first + first + first);
}

TEST(Printing, EveryClipOfAJobGoesBackToItsFrame)
{
    // Pages of the movie's frame 3, then of a clip of three frames at its frame 2: once
    // sent, each shows the frame it showed before.
    PrintPlayer p;
    const std::string script = test::MiniScript::compile(R"(
        s.gotoAndStop(2);
        job = new PrintJob();
        trace(job.start());
        trace(job.addPage(0, null, null, 3));
        trace(job.addPage("s", null, null, 1));
        trace(job.addPage("s", null, null, 3));
        job.send();
        trace(_root._currentframe);
        trace(s._currentframe);
    )");
    std::string movie = labelledMovie(script + "ClipStop");
    movie.replace(movie.find("place2 1 id=1"), 0, R"(sprite 7
  script
    ClipStop
  end
  frame
  frame
  frame
end
place2 4 id=7 name=s
)");
    p.play(movie);
    EXPECT_EQ(p.take(), "true|true|true|true|1|2|");
    EXPECT_EQ(PdfFile(p.pdf).pages(), 3);
}

TEST(Printing, AClipInsideAMovedClipPrintsWhereItStandsOnTheMovie)
{
    // A red square at 10,10 within a clip moved to 100,100 and scaled by two: "Print:"
    // of the square shows the movie's frame with the square at 120..220 as on the stage,
    // on vector and on picture pages, without the square on the movie's root.
    for (const char* url : {"Print:", "PrintAsBitmap:"}) {
        SCOPED_TRACE(url);
        const std::string source = std::string(R"(movie version=8 rect=0,8000,0,6000
background #FFFFFF
shape 1 form=3 bounds=0,1000,0,1000
  fill solid #FF0000FF
  style move=0,0 fill0=1
  edge 1000 0
  edge 0 1000
  edge -1000 0
  edge 0 -1000
end
sprite 3
  place2 1 id=1
  frame
end
sprite 2
  place2 1 id=3 name=b translate=200,200
  frame
end
place2 1 id=2 name=h translate=2000,2000 scale=2.0,2.0
place2 2 id=1 translate=6000,400
script
  UrlRequest ")") + url + R"(" "/h/b"
  ClipStop
end
frame
)";
        test::ScriptedPlayer<NullHostWith<PictureWindow>> p;
        ASSERT_TRUE(p.open(assembleMovie(source), "file:///print.qvm"));
        p.tick();
        ASSERT_EQ(p.host.window().pages.size(), 1u);
        EXPECT_EQ(p.host.window().at(20, 20), 0xFFFFFFu);
        EXPECT_EQ(p.host.window().at(125, 125), 0xFF0000u);
        EXPECT_EQ(p.host.window().at(215, 215), 0xFF0000u);
        EXPECT_EQ(p.host.window().at(230, 230), 0xFFFFFFu);
        EXPECT_EQ(p.host.window().at(310, 30), 0xFFFFFFu);  // not part of the clip
    }
}

TEST(Printing, AShapeImportedFromALibraryPrintsWithTheLibrarysBitmap)
{
    // The library's square is filled with its green bitmap 1; the importer has a blue bitmap
    // 1 of its own, which its own square shows. Each prints as the stage shows it.
    test::TempDir dir;
    const std::string bitmap = "lossless 1 format=5 width=2 height=2 pixels=";
    auto square = [](int id) {
        return "shape " + std::to_string(id) + " form=3 bounds=0,800,0,800\n"
               "  fill bitmap 1 clipped nosmooth scale=400,400\n"
               "  style move=0,0 fill0=1\n  edge 800 0\n  edge 0 800\n  edge -800 0\n  edge 0 -800\nend\n";
    };
    const std::vector<uint8_t> library = assembleMovie("movie version=8\n" + bitmap +
                                                       "FF00FF00,FF00FF00,FF00FF00,FF00FF00\n" + square(3) +
                                                       "export 3 Square\nframe\n");
    std::ofstream(dir.file("squares.qvm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(library.data()), std::streamsize(library.size()));
    const std::string movie = "movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n" + bitmap +
                              "FF0000FF,FF0000FF,FF0000FF,FF0000FF\n" + square(4) +
                              "import squares.qvm flag=1 7 Square\nplace2 1 id=4\nplace2 2 id=7 translate=1000,0\n"
                              "script\n" +
                              test::MiniScript::compile("job = new PrintJob(); job.start(); job.addPage(0); job.send();") +
                              "  ClipStop\nend\nframe\n";
    test::ScriptedPlayer<NullHostWith<PictureWindow>> p;
    ASSERT_TRUE(p.open(assembleMovie(movie), "file://" + dir.file("main.qvm")));
    p.tick();
    const PictureWindow& w = p.host.window();
    ASSERT_EQ(w.pages.size(), 1u);
    EXPECT_EQ(w.at(20, 20), 0x0000FFu);
    EXPECT_EQ(w.at(70, 20), 0x00FF00u);
}

}  // namespace
}  // namespace vx
