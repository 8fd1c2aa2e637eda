// ZDE beside MessagePack (msgpack-c) on the same values: an object graph of about 100,000
// values (numbers, texts, arrays, nested objects and repeated references to a few shared
// objects), encoded from and decoded into each side's own object model. Ours goes between
// script objects of the player and bytes; msgpack-c between its object tree and bytes
// (a repeated reference is written as the shared object's index, as ZDE writes it).
// Prints both times and our ratio for each direction, and for decoding a small message.

#include "bench/support/RatioReporter.h"
#include "script/PlayerScriptRunner.h"
#include "script/ScriptObject.h"
#include "stream/ZdeStream.h"
#include "tools/headless/NullHost.h"
#include "tools/qvmasm/Assembler.h"

#include <benchmark/benchmark.h>
#include <msgpack.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vx;

constexpr int32_t kRecords = 9000;
constexpr int32_t kShared = 16;

const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};

struct Engine {
    PlayerScriptRunner runner;
    NullHost host;
    Engine()
    {
        host.setScriptRunner(&runner);
        const auto movie = assembleMovie("movie version=8\nscript\npush 1\nDiscard\nend\nframe\n");
        host.openRootMovieBytes(movie.data(), movie.size(), "file:///bench.qvm");
    }
    StageScriptHost& engine() { return runner.sandbox(); }
};

Engine& engine()
{
    static Engine* e = new Engine();
    return *e;
}

// ---- Ours: the graph as script objects ------------------------------------------------

ScriptValue atom(const char* name) { return engine().engine().nameTable()->internName(name, 8); }

ScriptValue text(const std::string& s)
{
    ScriptValue v;
    v.setStringVersioned(&engine().engine(), s.c_str(), 8);
    return v;
}

ScriptObject* newObject()
{
    ScriptObject* o = engine().engine().newObject(8);
    NativeRegistry::makeInstanceOf(&engine().engine(), &engine().engine(), o, "Object", false);
    return o;
}

ScriptObject* newArray()
{
    ScriptObject* a = engine().engine().newArray();
    NativeRegistry::makeInstanceOf(&engine().engine(), &engine().engine(), a, "Array", false);
    return a;
}

ScriptValue objectValue(ScriptObject* o) { return ScriptValue::fromPointer(o, kTypeObject); }

// The graph: {records: [...], shared: [...]}, every record
// {id, name, score, tags: [w, w, w], pos: {x, y}, ref: shared[k]}. Returns the value count.
ScriptObject* buildOurs(int64_t& values)
{
    StageScriptHost& h = engine().engine();
    ScriptObject* root = newObject();
    root->addRef();
    ScriptObject* shared = newArray();
    for (int32_t k = 0; k < kShared; ++k) {
        ScriptObject* s = newObject();
        s->setSlot(atom("kind"), text(kWords[k % 8]), 0);
        s->setSlot(atom("level"), ScriptValue::fromInt(k, &h), 0);
        shared->push(objectValue(s), 0);
        values += 3;
    }
    ScriptObject* records = newArray();
    for (int32_t i = 0; i < kRecords; ++i) {
        ScriptObject* r = newObject();
        r->setSlot(atom("id"), ScriptValue::fromInt(i, &h), 0);
        r->setSlot(atom("name"), text(std::string("player") + std::to_string(i)), 0);
        r->setSlot(atom("score"), ScriptValue::fromDouble(i * 1.25 + 0.5, &h), 0);
        ScriptObject* tags = newArray();
        for (int32_t t = 0; t < 3; ++t)
            tags->push(text(kWords[(i + t) % 8]), 0);
        r->setSlot(atom("tags"), objectValue(tags), 0);
        ScriptObject* pos = newObject();
        pos->setSlot(atom("x"), ScriptValue::fromDouble(i * 0.5, &h), 0);
        pos->setSlot(atom("y"), ScriptValue::fromInt(-i, &h), 0);
        r->setSlot(atom("pos"), objectValue(pos), 0);
        ScriptValue ref;
        shared->getElement(i % kShared, ref);
        r->setSlot(atom("ref"), ref, 0);
        records->push(objectValue(r), 0);
        values += 11;
    }
    root->setSlot(atom("shared"), objectValue(shared), 0);
    root->setSlot(atom("records"), objectValue(records), 0);
    values += 3;
    return root;
}

std::vector<uint8_t> encodeOurs(ScriptObject* root)
{
    StageScriptHost& h = engine().engine();
    ZdeStream out(&h, &h, false);
    ScriptValue v = objectValue(root);
    out.transferTopLevel(v, true);
    return std::vector<uint8_t>(out.buffer().bytes(), out.buffer().bytes() + out.buffer().position());
}

void benchOursEncode(benchmark::State& state)
{
    int64_t values = 0;
    ScriptObject* root = buildOurs(values);
    StageScriptHost& h = engine().engine();
    for (auto _ : state) {
        ZdeStream out(&h, &h, false);
        ScriptValue v = objectValue(root);
        out.transferTopLevel(v, true);
        benchmark::DoNotOptimize(out.buffer().position());
    }
    state.counters["values"] = double(values);
    state.counters["bytes"] = double(encodeOurs(root).size());
}

void benchOursDecode(benchmark::State& state)
{
    int64_t values = 0;
    ScriptObject* root = buildOurs(values);
    const std::vector<uint8_t> bytes = encodeOurs(root);
    StageScriptHost& h = engine().engine();
    int32_t runs = 0;
    for (auto _ : state) {
        ZdeStream in(bytes.data(), static_cast<uint32_t>(bytes.size()), &h, &h);
        ScriptValue v;
        in.transferTopLevel(v, true);
        benchmark::DoNotOptimize(v.word);
        // What the runs made is garbage: collected outside the timing.
        if (++runs % 8 == 0) {
            state.PauseTiming();
            h.gc()->collect();
            state.ResumeTiming();
        }
    }
}

// A small message, as most messages are (a call's arguments, a shared object's change):
// {name, score, level}. Each is read by a stream of its own, so what a stream costs before
// its first value counts here.
ScriptObject* buildSmallOurs()
{
    StageScriptHost& h = engine().engine();
    ScriptObject* o = newObject();
    o->addRef();
    o->setSlot(atom("name"), text("player7"), 0);
    o->setSlot(atom("score"), ScriptValue::fromDouble(12.5, &h), 0);
    o->setSlot(atom("level"), ScriptValue::fromInt(3, &h), 0);
    return o;
}

void benchOursDecodeSmall(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = encodeOurs(buildSmallOurs());
    StageScriptHost& h = engine().engine();
    for (auto _ : state) {
        ZdeStream in(bytes.data(), static_cast<uint32_t>(bytes.size()), &h, &h);
        ScriptValue v;
        in.transferTopLevel(v, true);
        benchmark::DoNotOptimize(v.word);
    }
}

// ---- msgpack-c: the same values as its object tree ------------------------------------

void packText(msgpack_packer* pk, const std::string& s)
{
    msgpack_pack_str(pk, s.size());
    msgpack_pack_str_body(pk, s.data(), s.size());
}

std::vector<char> packGraph()
{
    msgpack_sbuffer sb;
    msgpack_sbuffer_init(&sb);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    msgpack_pack_map(&pk, 2);
    packText(&pk, "shared");
    msgpack_pack_array(&pk, kShared);
    for (int32_t k = 0; k < kShared; ++k) {
        msgpack_pack_map(&pk, 2);
        packText(&pk, "kind");
        packText(&pk, kWords[k % 8]);
        packText(&pk, "level");
        msgpack_pack_double(&pk, k);
    }
    packText(&pk, "records");
    msgpack_pack_array(&pk, kRecords);
    for (int32_t i = 0; i < kRecords; ++i) {
        msgpack_pack_map(&pk, 6);
        packText(&pk, "id");
        msgpack_pack_double(&pk, i);
        packText(&pk, "name");
        packText(&pk, std::string("player") + std::to_string(i));
        packText(&pk, "score");
        msgpack_pack_double(&pk, i * 1.25 + 0.5);
        packText(&pk, "tags");
        msgpack_pack_array(&pk, 3);
        for (int32_t t = 0; t < 3; ++t)
            packText(&pk, kWords[(i + t) % 8]);
        packText(&pk, "pos");
        msgpack_pack_map(&pk, 2);
        packText(&pk, "x");
        msgpack_pack_double(&pk, i * 0.5);
        packText(&pk, "y");
        msgpack_pack_double(&pk, -i);
        packText(&pk, "ref");
        msgpack_pack_uint16(&pk, static_cast<uint16_t>(1 + i % kShared));
    }
    std::vector<char> bytes(sb.data, sb.data + sb.size);
    msgpack_sbuffer_destroy(&sb);
    return bytes;
}

void benchMsgpackEncode(benchmark::State& state)
{
    const std::vector<char> bytes = packGraph();
    msgpack_zone zone;
    msgpack_zone_init(&zone, 1 << 16);
    msgpack_object tree;
    msgpack_unpack(bytes.data(), bytes.size(), nullptr, &zone, &tree);
    for (auto _ : state) {
        msgpack_sbuffer sb;
        msgpack_sbuffer_init(&sb);
        msgpack_packer pk;
        msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
        msgpack_pack_object(&pk, tree);
        benchmark::DoNotOptimize(sb.size);
        msgpack_sbuffer_destroy(&sb);
    }
    state.counters["bytes"] = double(bytes.size());
    msgpack_zone_destroy(&zone);
}

void benchMsgpackDecode(benchmark::State& state)
{
    const std::vector<char> bytes = packGraph();
    // One zone kept from run to run, as a reader decoding many messages keeps it: cleared,
    // it holds on to its first chunk, made big enough for the whole tree. Our side's
    // collector keeps its pages between runs too, so neither side pays for the system's
    // handing out of fresh pages, whose price differs widely from machine to machine.
    msgpack_zone zone;
    msgpack_zone_init(&zone, 16 << 20);
    for (auto _ : state) {
        msgpack_object tree;
        size_t offset = 0;
        msgpack_unpack(bytes.data(), bytes.size(), &offset, &zone, &tree);
        benchmark::DoNotOptimize(tree.type);
        msgpack_zone_clear(&zone);
    }
    msgpack_zone_destroy(&zone);
}

void benchMsgpackDecodeSmall(benchmark::State& state)
{
    msgpack_sbuffer sb;
    msgpack_sbuffer_init(&sb);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    msgpack_pack_map(&pk, 3);
    packText(&pk, "name");
    packText(&pk, "player7");
    packText(&pk, "score");
    msgpack_pack_double(&pk, 12.5);
    packText(&pk, "level");
    msgpack_pack_double(&pk, 3);
    const std::vector<char> bytes(sb.data, sb.data + sb.size);
    msgpack_sbuffer_destroy(&sb);
    msgpack_zone zone;
    msgpack_zone_init(&zone, 2048);
    for (auto _ : state) {
        msgpack_object tree;
        size_t offset = 0;
        msgpack_unpack(bytes.data(), bytes.size(), &offset, &zone, &tree);
        benchmark::DoNotOptimize(tree.type);
        msgpack_zone_clear(&zone);
    }
    msgpack_zone_destroy(&zone);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("ours/encode", benchOursEncode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("msgpack/encode", benchMsgpackEncode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/decode", benchOursDecode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("msgpack/decode", benchMsgpackDecode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/decode-small", benchOursDecodeSmall);
    benchmark::RegisterBenchmark("msgpack/decode-small", benchMsgpackDecodeSmall);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(RatioReporter::Clock::Processor);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nours/msgpack: encode %.2f, decode %.2f\n", reporter.ratio("ours/encode", "msgpack/encode"),
                reporter.ratio("ours/decode", "msgpack/decode"));
    std::printf("ours/msgpack: decode of a small message %.2f\n",
                reporter.ratio("ours/decode-small", "msgpack/decode-small"));
    return 0;
}
