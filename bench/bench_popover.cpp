// The Devices popover at scale: opening it over 10,000 devices, and taking in a new list
// while it is open, and typing into its filter. Runs on the offscreen platform unless another
// is set.
#include "ui/DevicesSubmenu.h"
#include "ui/Popover.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QList<DeviceInfo> deviceList(int count, int generation)
{
    QList<DeviceInfo> devices;
    devices.reserve(count);
    for (int i = 0; i < count; ++i) {
        DeviceInfo d;
        d.nodeKey = u"nodekey:%1"_s.arg(i, 8, 16, QChar(u'0'));
        // Every seventh device changes its name and state from one generation to the next.
        d.hostName = u"device-%1%2"_s.arg(i).arg(i % 7 == 0 ? generation : 0);
        d.meshIPs = {u"100.64.%1.%2"_s.arg(i / 250).arg(i % 250), u"fd7a::%1"_s.arg(i, 0, 16)};
        d.online = (i + (i % 7 == 0 ? generation : 0)) % 3 != 0;
        d.os = i % 2 ? u"linux"_s : u"macOS"_s;
        devices.append(d);
    }
    return devices;
}

// From the click to the first painted frame of the open popover.
void BM_DevicesPopoverOpen(benchmark::State& state)
{
    DevicesSubmenu row;
    row.setDevices(deviceList(int(state.range(0)), 0));
    row.resize(300, row.sizeHint().height());
    row.move(600, 100);
    row.show();
    QApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        row.click();
        row.popover()->repaint();
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        row.setPopoverPresented(false);
        QApplication::processEvents();
    }
}

// A fresh Devices line given the list, then opened and painted: the first open of a session.
void BM_DevicesPopoverFirstOpen(benchmark::State& state)
{
    const QList<DeviceInfo> devices = deviceList(int(state.range(0)), 0);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        DevicesSubmenu row;
        row.setDevices(devices);
        row.move(600, 100);
        row.show();
        row.click();
        row.popover()->repaint();
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// Applies the two lists by turns to the open popover, timing each update and its repaint.
void measurePopoverUpdates(benchmark::State& state, const QList<DeviceInfo> (&lists)[2])
{
    DevicesSubmenu row;
    row.setDevices(lists[0]);
    row.show();
    row.setPopoverPresented(true);
    QApplication::processEvents();
    int next = 1;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        row.setDevices(lists[next]);
        row.popover()->repaint();
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        next = 1 - next;
    }
}

// A poll's new list applied to the open popover, and its repaint.
void BM_DevicesPopoverUpdate(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QList<DeviceInfo> lists[2] = {deviceList(count, 1), deviceList(count, 2)};
    measurePopoverUpdates(state, lists);
}

// The same with every device replaced by another: removals and inserts, not changes.
void BM_DevicesPopoverReplace(benchmark::State& state)
{
    const int count = int(state.range(0));
    QList<DeviceInfo> lists[2] = {deviceList(count, 1), deviceList(count, 1)};
    for (DeviceInfo& d : lists[1])
        d.nodeKey += u"-other"_s;
    measurePopoverUpdates(state, lists);
}

// One keystroke in the open popover's filter field: the query grows by a character, or Escape
// empties it again, and the popover filters and paints its list.
void BM_DevicesFilterKeystroke(benchmark::State& state)
{
    DevicesSubmenu row;
    row.setDevices(deviceList(int(state.range(0)), 0));
    row.resize(300, row.sizeHint().height());
    row.move(600, 100);
    row.show();
    row.setPopoverPresented(true);
    QApplication::processEvents();
    QLineEdit* field = row.filterField();
    if (!field->isVisible()) {
        state.SkipWithError("no filter field");
        return;
    }
    field->setFocus();
    const QString typed = u"device-12"_s;
    qsizetype length = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const bool clear = length == typed.size();
        const QChar next = clear ? QChar() : typed.at(length);
        // Qt's key codes for ASCII are the upper-case characters.
        QKeyEvent press(QEvent::KeyPress, clear ? int(Qt::Key_Escape) : next.toUpper().unicode(),
                        Qt::NoModifier, clear ? QString() : QString(next));
        QElapsedTimer timer;
        timer.start();
        QApplication::sendEvent(field, &press);
        row.popover()->repaint();
        QApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
        state.SetIterationTime(times.back());
        length = clear ? 0 : length + 1;
    }
    // Keys differ in cost (the first keeps every device, the last few only a handful): the
    // median keystroke, beside the mean the time column shows.
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2] * 1e3;
    if (!field->text().isEmpty() && field->text() != typed.left(length))
        state.SkipWithError("the field did not take the keys");
}

} // namespace

BENCHMARK(BM_DevicesFilterKeystroke)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevicesPopoverOpen)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevicesPopoverFirstOpen)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevicesPopoverUpdate)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevicesPopoverReplace)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The offscreen platform says on every open that it cannot grab the keyboard.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.startsWith(u"This plugin does not support"_s))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
