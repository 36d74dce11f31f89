// Cost of saving a realistic game, each next to a baseline in the same run:
//   - flush and serialisation through our writer, against nlohmann's ordered_json building and
//     dumping the same data into the same file layout (and against its dump alone);
//   - a verified write, against a bare write + fsync + rename of the same bytes;
//   - the main-thread part of a background save (flush, serialise, queue).
// The disk benchmarks report real time: their cost is waiting for the device.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/worker_pool.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_file.h"
#include "game/save/save_manager.h"
#include "game/save/simple_value_saves.h"

namespace {

using Ordered = nlohmann::ordered_json;

// Stand-ins shaped like the game's board and order saves.
struct CellSaveData {
    std::string TypeId;
    int32_t Grade = 0;
    std::map<std::string, std::string> CustomData;
    // Fields hands each member with its name to whatever visitor is passed in. The names and their
    // order match those in ToOrdered, so a member added here has to be added there too, or the two
    // sides no longer carry the same data.
    template <class V>
    void Fields(V& v) {
        v("TypeId", TypeId);
        v("Grade", Grade);
        v("CustomData", CustomData);
    }
};

// Cells starts empty and is filled by FillRealisticSave with Width * Height entries, 7 * 9 = 63.
// The object holds its final data from then on, so OnBeforeSave has nothing to collect.
struct BoardSave : game::ISaveObject {
    int32_t Width = 7;
    int32_t Height = 9;
    std::vector<CellSaveData> Cells;
    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Width", Width);
        v("Height", Height);
        v("Cells", Cells);
    }
};

struct OrderItemSave {
    std::string TypeId;
    int32_t Count = 0;
    bool Delivered = false;
    template <class V>
    void Fields(V& v) {
        v("TypeId", TypeId);
        v("Count", Count);
        v("Delivered", Delivered);
    }
};

// FillRealisticSave initialises this struct, OrderItemSave and ZoneOrdersSave by position, so
// reordering their members would put values in the wrong fields or stop the code compiling.
struct OrderSave {
    std::string Id;
    std::string ClientId;
    int64_t CreatedUnix = 0;
    int32_t RewardCoins = 0;
    float RewardExperience = 0;
    std::vector<OrderItemSave> Items;
    template <class V>
    void Fields(V& v) {
        v("Id", Id);
        v("ClientId", ClientId);
        v("CreatedUnix", CreatedUnix);
        v("RewardCoins", RewardCoins);
        v("RewardExperience", RewardExperience);
        v("Items", Items);
    }
};

struct ZoneOrdersSave {
    std::string ZoneId;
    std::vector<OrderSave> Orders;
    template <class V>
    void Fields(V& v) {
        v("ZoneId", ZoneId);
        v("Orders", Orders);
    }
};

struct TaskSave : game::ISaveObject {
    std::vector<ZoneOrdersSave> Zones;
    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Zones", Zones);
    }
};

// FillRealisticSave and DocumentBuilders both walk these five lists, so a key added here reaches
// both sides of the comparison. The 20 keys and the two structured saves make 22 containers.
const char* const kIntKeys[] = {"coins", "gems", "energy", "experience", "level", "spawnerCharges"};
const char* const kLongKeys[] = {"energyRefillUnix", "lastDailyUnix", "firstStartUnix", "sessionCount"};
const char* const kFloatKeys[] = {"musicVolume", "soundVolume", "boardZoom", "tutorialProgress"};
const char* const kBoolKeys[] = {"hapticsOn", "notificationsOn", "ratedGame"};
const char* const kStringKeys[] = {"playerName", "lastZone", "installVersion"};

// Fills a save file with a session's worth of state (seeded, so every run saves the same).
void FillRealisticSave(game::SaveFile& file) {
    // All values come from this one generator in sequence, so adding or removing a draw changes
    // everything generated after it, and with it the size of the save.
    std::mt19937 rng(7);
    auto board = file.GetSaveObject<BoardSave>("Tidewell.MergeSave");
    const char* families[] = {"wood", "stone", "flower", "bread", "fish", "tool"};
    for (int i = 0; i < board->Width * board->Height; ++i) {
        CellSaveData cell;
        // About one cell in five keeps an empty TypeId. Such a cell still gets a grade and perhaps
        // custom data below, so it is not the smallest possible record.
        if (rng() % 5 != 0) cell.TypeId = std::string(families[rng() % 6]) + "_" + std::to_string(1 + rng() % 8);
        cell.Grade = static_cast<int32_t>(1 + rng() % 8);
        // The extras are cumulative: 0 leaves CustomData empty, 1 adds spawnCharges, 2 adds locked
        // as well, and 3 adds all three.
        const unsigned extras = rng() % 4;
        if (extras > 0) cell.CustomData["spawnCharges"] = std::to_string(rng() % 20);
        if (extras > 1) cell.CustomData["locked"] = rng() % 2 ? "true" : "false";
        if (extras > 2) cell.CustomData["cooldownUntil"] = std::to_string(1767225600 + rng() % 86400);
        board->Cells.push_back(std::move(cell));
    }
    auto tasks = file.GetSaveObject<TaskSave>("Tidewell.TaskSave");
    for (const char* zone : {"meadow", "harbour", "mill"}) {
        ZoneOrdersSave z{zone, {}};
        for (int o = 0; o < 3; ++o) {
            // The trailing empty braces leave Items empty; the loop below fills it.
            OrderSave order{std::string(zone) + "_order_" + std::to_string(o), "client_" + std::to_string(rng() % 12),
                            1767225600 + static_cast<int64_t>(rng() % 100000), static_cast<int32_t>(20 + rng() % 200),
                            static_cast<float>(rng() % 1000) / 10.0f, {}};
            // The bound is drawn anew at each check. k = 0 and k = 1 always pass, k = 2 passes
            // only when the draw gives 3, and k = 3 never passes, so an order gets two or three
            // items.
            for (unsigned k = 0; k < 2 + rng() % 2; ++k) {
                order.Items.push_back({std::string(families[rng() % 6]) + "_" + std::to_string(1 + rng() % 8),
                                       static_cast<int32_t>(1 + rng() % 3), rng() % 3 == 0});
            }
            z.Orders.push_back(std::move(order));
        }
        tasks->Zones.push_back(std::move(z));
    }
    for (const char* key : kIntKeys) file.GetSaveObject<game::SimpleIntSave>(key)->SetValue(static_cast<int32_t>(rng() % 5000));
    for (const char* key : kLongKeys) file.GetSaveObject<game::SimpleLongSave>(key)->SetValue(1767225600 + rng() % 100000);
    for (const char* key : kFloatKeys) file.GetSaveObject<game::SimpleFloatSave>(key)->SetValue(static_cast<float>(rng() % 100) / 100.0f);
    for (const char* key : kBoolKeys) file.GetSaveObject<game::SimpleBoolSave>(key)->SetValue(rng() % 2 == 0);
    // The value contains quotes on purpose, such as value "42", so the writers have to escape
    // characters and not just copy plain text.
    for (const char* key : kStringKeys) file.GetSaveObject<game::SimpleStringSave>(key)->SetValue("value \"" + std::to_string(rng() % 100) + "\"");
}

// The same data as nlohmann documents, built by hand from the live objects.
Ordered ToOrdered(const BoardSave& b) {
    // An explicit array makes an empty list dump as []; a default-constructed document would dump
    // as null. The same goes for the object made for each cell's custom data, which is often
    // empty.
    Ordered cells = Ordered::array();
    for (const auto& c : b.Cells) {
        Ordered custom = Ordered::object();
        for (const auto& [k, v] : c.CustomData) custom[k] = v;
        cells.push_back(Ordered{{"TypeId", c.TypeId}, {"Grade", c.Grade}, {"CustomData", std::move(custom)}});
    }
    // A braced list of pairs that each begin with a string becomes a JSON object, and ordered_json
    // keeps the members in the order written here. Moving the cells in avoids copying the whole
    // array.
    return Ordered{{"Width", b.Width}, {"Height", b.Height}, {"Cells", std::move(cells)}};
}

// Works from the inside out: the items of an order, then the orders of a zone, then the zones.
// Each finished array is moved into its parent.
Ordered ToOrdered(const TaskSave& t) {
    Ordered zones = Ordered::array();
    for (const auto& z : t.Zones) {
        Ordered orders = Ordered::array();
        for (const auto& o : z.Orders) {
            Ordered items = Ordered::array();
            for (const auto& i : o.Items) items.push_back(Ordered{{"TypeId", i.TypeId}, {"Count", i.Count}, {"Delivered", i.Delivered}});
            orders.push_back(Ordered{{"Id", o.Id}, {"ClientId", o.ClientId}, {"CreatedUnix", o.CreatedUnix},
                                     {"RewardCoins", o.RewardCoins}, {"RewardExperience", o.RewardExperience},
                                     {"Items", std::move(items)}});
        }
        zones.push_back(Ordered{{"ZoneId", z.ZoneId}, {"Orders", std::move(orders)}});
    }
    return Ordered{{"Zones", std::move(zones)}};
}

// Every container of the file as a document builder, in file order; the live objects are
// looked up once, as the file's own container list holds them.
using Builders = std::vector<std::pair<std::string, std::function<Ordered()>>>;
// Each builder keeps its own copy of the object pointer and reads the object only when called, so
// it gives the values held at that moment. The containers are listed in the order in which
// FillRealisticSave first asks for them.
Builders DocumentBuilders(game::SaveFile& file) {
    Builders builders;
    auto board = file.GetSaveObject<BoardSave>("Tidewell.MergeSave");
    auto tasks = file.GetSaveObject<TaskSave>("Tidewell.TaskSave");
    builders.emplace_back("Tidewell.MergeSave", [board] { return ToOrdered(*board); });
    builders.emplace_back("Tidewell.TaskSave", [tasks] { return ToOrdered(*tasks); });
    // The object parameter is auto because each kind of value has its own save class; the lambda
    // only needs a Value() that converts to JSON.
    auto simple = [&](const char* key, auto object) {
        builders.emplace_back(key, [object] { return Ordered{{"value", object->Value()}}; });
    };
    for (const char* key : kIntKeys) simple(key, file.GetSaveObject<game::SimpleIntSave>(key));
    for (const char* key : kLongKeys) simple(key, file.GetSaveObject<game::SimpleLongSave>(key));
    for (const char* key : kFloatKeys) simple(key, file.GetSaveObject<game::SimpleFloatSave>(key));
    for (const char* key : kBoolKeys) simple(key, file.GetSaveObject<game::SimpleBoolSave>(key));
    for (const char* key : kStringKeys) {
        auto object = file.GetSaveObject<game::SimpleStringSave>(key);
        // Value() has to be dereferenced here to reach the text, which is why string keys do not
        // go through simple.
        builders.emplace_back(key, [object] { return Ordered{{"value", *object->Value()}}; });
    }
    return builders;
}

// Kept apart from DumpFile so that one benchmark can time building and dumping together, and
// another can build once and time the dumping alone.
std::vector<std::pair<std::string, Ordered>> BuildDocuments(const Builders& builders) {
    std::vector<std::pair<std::string, Ordered>> docs;
    docs.reserve(builders.size());
    for (const auto& [key, build] : builders) docs.emplace_back(key, build());
    return docs;
}

// The save file layout from container documents: each inner document as a string member.
std::string DumpFile(const std::vector<std::pair<std::string, Ordered>>& docs, int64_t lastSaved, int32_t count) {
    Ordered containers = Ordered::array();
    // The inner document is dumped to text and stored as a string, so the outer dump escapes it
    // again: a quote in a player's name is \" after the first pass and \\\" after the second.
    for (const auto& [key, doc] : docs) containers.push_back(Ordered{{"key", key}, {"json", doc.dump()}});
    return Ordered{{"containers", std::move(containers)}, {"lastSavedUnix", lastSaved}, {"saveCount", count}}.dump();
}

// Owns a fresh folder for one benchmark run and removes it with its contents at the end. Declare
// it before anything that writes into it: locals are destroyed in reverse order, so the folder
// then goes last.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "save-bench-XXXXXX").string();
        // mkdtemp creates the folder and overwrites the six X characters in place, so it needs a
        // writable buffer, and path_ can be set only afterwards. If it throws here, the destructor
        // does not run, and there is no folder to remove.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, since an exception leaving a
        // destructor would end the program. A folder that cannot be removed is left behind.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string RealisticSaveText() {
    auto file = game::SaveFile::CreateEmpty();
    FillRealisticSave(*file);
    file->Flush(true);
    return file->ToJson();
}

void BM_SaveFlushAndSerialise(benchmark::State& state) {
    auto file = game::SaveFile::CreateEmpty();
    FillRealisticSave(*file);
    size_t bytes = 0;
    for (auto _ : state) {
        file->Flush(true);
        // The string is created inside the loop, so its allocation and release are timed, as they
        // are in the nlohmann benchmarks.
        std::string text = file->ToJson();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    // Takes the size from the last iteration for all of them, which holds as long as every pass
    // produces text of the same length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SaveFlushAndSerialise)->Unit(benchmark::kMicrosecond);

// What a serialiser on nlohmann would do at every flush: build each document and dump it.
void BM_NlohmannBuildAndDump(benchmark::State& state) {
    auto file = game::SaveFile::CreateEmpty();
    FillRealisticSave(*file);
    // Looking up the objects by key happens once, outside the timed loop; only reading them,
    // building the documents and dumping are measured.
    const Builders builders = DocumentBuilders(*file);
    size_t bytes = 0;
    for (auto _ : state) {
        // The time stamp and save count are constants, so every iteration dumps the same text.
        std::string text = DumpFile(BuildDocuments(builders), 1767225600, 1);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NlohmannBuildAndDump)->Unit(benchmark::kMicrosecond);

// Only the dumping, of documents built once outside the loop.
void BM_NlohmannDumpOnly(benchmark::State& state) {
    auto file = game::SaveFile::CreateEmpty();
    FillRealisticSave(*file);
    // The documents hold copies of the data, so the temporary builders can go at the end of this
    // statement.
    const auto docs = BuildDocuments(DocumentBuilders(*file));
    size_t bytes = 0;
    for (auto _ : state) {
        // DumpFile still assembles the outer document on every pass; only the conversion of live
        // objects into inner documents is left out of the time.
        std::string text = DumpFile(docs, 1767225600, 1);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NlohmannDumpOnly)->Unit(benchmark::kMicrosecond);

void BM_TrySaveVerified(benchmark::State& state) {
    TempFolder folder;
    game::DefaultSaveWrapper wrapper(folder.Path());
    wrapper.Init();
    const std::string text = RealisticSaveText();
    std::string error;
    for (auto _ : state) {
        // Any outcome other than Committed ends the run with the error text, so failed saves do
        // not count as fast ones. The break is needed because SkipWithError does not leave a
        // range-based loop by itself.
        if (wrapper.TrySaveVerified("save", text, error) != game::AtomicSaveOutcome::Committed) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_TrySaveVerified)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareWriteFsyncRename(benchmark::State& state) {
    TempFolder folder;
    const std::string text = RealisticSaveText();
    // Both names are in the same folder, so the rename stays within one file system. From the
    // second iteration on it replaces the file left by the one before.
    const std::string temp = (folder.Path() / "bare.save.tmp").string();
    const std::string final = (folder.Path() / "bare.save").string();
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The conditions stop at the first failure: no write without a descriptor, and no fsync
        // after a failed or short write. A short write counts as a failure and is not continued.
        // The cast lets the signed result, -1 on error, be compared with the size.
        const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                        ::fsync(fd) == 0;
        // Closes the descriptor on the failure path too. The rename comes after the fsync, so the
        // final name never points to contents that were not yet flushed.
        if (fd >= 0) ::close(fd);
        if (!ok || ::rename(temp.c_str(), final.c_str()) != 0) {
            state.SkipWithError("bare write failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_BareWriteFsyncRename)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Save(false, true) as the auto-save calls it: what the frame pays before the worker takes over.
void BM_BackgroundSaveMainThread(benchmark::State& state) {
    TempFolder folder;
    engine::WorkerPool pool(2);
    // The manager gets a bare pointer to the pool, so the pool is declared first and outlives it.
    game::SaveManager manager(std::make_unique<game::DefaultSaveWrapper>(folder.Path()), &pool);
    manager.Init("save", {}, nullptr);
    FillRealisticSave(*manager.defaultFile);
    int64_t queued = 0;
    for (auto _ : state) {
        // Nothing in the loop changes the data, so each iteration marks the file again before
        // asking for a save.
        manager.MarkAsSaveIsRequired();
        manager.Save(false, true);
        // Keep the queue as short as a game's: the frame never waits, only this harness does.
        if (++queued % 16 == 0) {
            state.PauseTiming();
            // The wait comes before the drain, so that the outcomes of finished writes are already
            // queued when the drain runs. It happens after saves 16, 32 and so on, untimed.
            manager.WaitForBackgroundWrites();
            engine::MainThreadQueue::Main().Drain();  // the outcomes a frame would take in
            state.ResumeTiming();
        }
    }
    // The iteration count need not be a multiple of 16: after 100 iterations, four saves have not
    // been waited for. They must finish before the folder is removed.
    manager.WaitForBackgroundWrites();
}
BENCHMARK(BM_BackgroundSaveMainThread)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
