// Planning a batch: the clash check over N files (each result against every
// source and every other result) and the free-space check, before any job runs.
// Files are empty and made once per size in a temporary folder.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "zelkora/core/files/batch.h"
#include "zelkora/crypto/catalogue.h"

namespace {

using namespace zelkora;

const QStringList& files(int count)
{
    static std::map<int, std::pair<std::unique_ptr<QTemporaryDir>, QStringList>> made;
    auto& entry = made[count];
    if (!entry.first) {
        entry.first = std::make_unique<QTemporaryDir>();
        const QDir dir(entry.first->path());
        for (int i = 0; i < count; ++i) {
            // Two folders, so that results and sources of different folders meet in the check.
            const QString name = QStringLiteral("%1/file%2.txt").arg(i % 2 ? "a" : "b").arg(i);
            dir.mkpath(i % 2 ? "a" : "b");
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            entry.second << dir.filePath(name);
        }
    }
    return entry.second;
}

void BM_PlanBatch(benchmark::State& state)
{
    const QStringList& paths = files(static_cast<int>(state.range(0)));
    core::BatchOptions options;
    options.algorithms = {crypto::catalogue::findCipher("blowfish"), crypto::catalogue::findHash("sha1")};
    options.suffix = QStringLiteral("_enc");
    options.deleteSource = true;
    for (auto _ : state) {
        core::BatchPlan plan(options, core::SecretText(u"pw"));
        plan.addFiles(paths);
        benchmark::DoNotOptimize(plan.freeSpaceProblem());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlanBatch)->Arg(500)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
