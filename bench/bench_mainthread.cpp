// Main-thread round trips: a worker hands 10,000 calls, one after another, to an idle
// Qt main loop and waits for each (the transfer thread's pattern, one per strip).
// Ours is MainThread::perform(work, true); beside it Qt's own BlockingQueuedConnection
// (QMetaObject::invokeMethod) to a receiver on the main thread, in the same process.
// The benchmarks run on a worker thread while the main thread sits in exec().
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <benchmark/benchmark.h>

#include <thread>

#include "foundation/qt/MainThread.h"
#include "foundation/qt/QtRunLoop.h"
#include "support/Ratio.h"

namespace {

constexpr int kRoundTrips = 10000;

QObject* gReceiver = nullptr;  // lives on the main thread

void roundtrip_ours(benchmark::State& state) {
    long n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            ztq::MainThread::perform([&n] { ++n; }, true);
        }
    }
    benchmark::DoNotOptimize(n);
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void roundtrip_qt(benchmark::State& state) {
    long n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            QMetaObject::invokeMethod(
                gReceiver, [&n] { ++n; }, Qt::BlockingQueuedConnection);
        }
    }
    benchmark::DoNotOptimize(n);
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

BENCHMARK(roundtrip_ours)->Name("roundtrip10k@ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(roundtrip_qt)
    ->Name("roundtrip10k@BlockingQueuedConnection")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ztq::QtRunLoop loop;
    QObject receiver;
    gReceiver = &receiver;
    int rc = 0;
    std::thread bench([&] {
        rc = ztq::bench::runWithRatios(argc, argv);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    bench.join();
    return rc;
}
