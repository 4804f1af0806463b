// Cost of one serial transaction against the simulated inverter over a pty:
// wall time against the 30 ms turnaround floor, and the GUI thread's CPU time
// (the simulated inverter runs on its own thread and is not counted).
#include <time.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/Myfunc.h"
#include "link/Modbus.h"
#include "sim/SimEnergyHistory.h"
#include "sim/SimInverter.h"
#include "support/FakeDialogs.h"
#include "support/LoggerBehind.h"

namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figures {
  double meanWall, p50Wall, p95Wall, maxWall, cpuPer, cpuShare;
  int valid;
  int own;  // valid, and with the words of the registers asked for (not another master's answer)
  double p50AfterFailed;  // median wall of a request that follows a failed one; 0 when none failed
};

// Holding register r of inverter 1 holds 3 r; the reads start at 1.
bool OwnWords(const Modbus& link, int16_t registers) {
  for (int k = 0; k < registers; ++k)
    if ((link.Reply[3 + 2 * k] << 8 | link.Reply[4 + 2 * k]) != 3 * (k + 1)) return false;
  return true;
}

Figures Measure(Modbus& link, int count, int16_t registers) {
  std::vector<double> walls, afterFailed;
  walls.reserve(static_cast<size_t>(count));
  int valid = 0, own = 0;
  bool failed = false;
  const double cpu0 = ThreadCpuMs();
  double total = 0;
  for (int i = 0; i < count; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    link.Request(1, registers, 3);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    walls.push_back(ms);
    total += ms;
    valid += link.ReplyValid;
    own += link.ReplyValid == 1 && OwnWords(link, registers);
    if (failed) afterFailed.push_back(ms);
    failed = link.ReplyValid != 1;
  }
  std::sort(afterFailed.begin(), afterFailed.end());
  const double cpu = ThreadCpuMs() - cpu0;
  std::sort(walls.begin(), walls.end());
  return {total / count, walls[walls.size() / 2], walls[walls.size() * 95 / 100], walls.back(), cpu / count,
          100.0 * cpu / total, valid, own, afterFailed.empty() ? 0.0 : afterFailed[afterFailed.size() / 2]};
}

// Single writes of register 802, each its own value: wall times, and how
// many were taken as done.
struct WriteFigures {
  double meanWall, p50Wall;
  int done;
};
WriteFigures Figured(std::vector<double> walls, int done) {
  double total = 0;
  for (const double w : walls) total += w;
  std::sort(walls.begin(), walls.end());
  return {total / double(walls.size()), walls[walls.size() / 2], done};
}
// `walls` gets the wall time of each write; how many were done is returned.
int Writes(Modbus& link, int count, std::vector<double>& walls) {
  int done = 0;
  for (int i = 0; i < count; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    link.Request(802, static_cast<int16_t>(i + 1), 6);
    walls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    done += link.ReplyValid == 1 && link.Reply[1] == 6;
  }
  return done;
}
WriteFigures MeasureWrites(Modbus& link, int count) {
  std::vector<double> walls;
  const int done = Writes(link, count, walls);
  return Figured(std::move(walls), done);
}

void PrintWrites(const char* what, int count, const WriteFigures& f) {
  std::printf("%-36s n=%-4d wall mean %6.1f ms  p50 %6.1f  done %d/%d\n", what, count, f.meanWall, f.p50Wall, f.done,
              count);
}

// Another adapter is another port opened: what the line showed of its echo
// and its adapter's hold is kept only while the port stays open.
void UseAdapter(Modbus& link, sim::SimInverter& sim, const sim::SimInverter::Adapter& adapter, int speed) {
  sim.SetAdapter(adapter);
  link.Port.Close();
  link.OpenSerial(sim.PortPath());
  link.SetBaudIndex(speed);
}

// Whether every single write the inverter received has stayed in its
// register: the last value written to each is the one it holds.
bool EveryWriteTaken(const sim::SimInverter& sim, int id) {
  std::map<int, int> last;
  for (const sim::SimFrame& f : sim.Frames())
    if (f.crcOk && f.bytes.size() == 8 && sim::At(f.bytes, 0) == id && sim::At(f.bytes, 1) == 6)
      last[(sim::At(f.bytes, 2) << 8 | sim::At(f.bytes, 3)) + 1] = sim::At(f.bytes, 4) << 8 | sim::At(f.bytes, 5);
  for (const auto& [reg, value] : last)
    if (sim.Holding(id, reg) != value) return false;
  return true;
}

void Print(const char* what, int count, const Figures& f) {
  std::printf("%-28s n=%-4d wall mean %6.1f ms  p50 %6.1f  p95 %6.1f  max %6.1f  | CPU %6.3f ms/transaction (%4.2f%% of one core)  valid %d/%d, its own %d\n",
              what, count, f.meanWall, f.p50Wall, f.p95Wall, f.maxWall, f.cpuPer, f.cpuShare, f.valid, count, f.own);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  FakeDialogs dialogs;
  sim::SimInverter sim;
  sim.AddSlave(1);
  for (int r = 1; r <= 60; ++r) sim.SetHolding(1, r, static_cast<uint16_t>(r * 3));

  auto link = std::make_unique<Modbus>();
  if (link->OpenSerial(sim.PortPath()) != 0) return 1;
  link->SlaveId = 1;
  link->SetBaudIndex(1);

  const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  std::printf("Serial transaction over a pty (no line time), 30 ms turnaround floor\n");
  Measure(*link, 5, 1);  // warm up
  Print("read 1 holding register", n, Measure(*link, n, 1));
  Print("read 60 holding registers", n, Measure(*link, n, 60));

  // An adapter that hears itself send: every request comes back ahead of its
  // reply. It costs no line time, so the period stays the quiet one's.
  {
    sim::SimInverter::Adapter echo;
    echo.echo = true;
    const Figures plain = Measure(*link, n, 6);
    UseAdapter(*link, sim, echo, 1);
    const Figures echoed = Measure(*link, n, 6);
    UseAdapter(*link, sim, {}, 1);
    Print("read 6, no echo", n, plain);
    Print("read 6, the adapter's echo", n, echoed);
    std::printf("%-28s period %.2f x without echo\n", "", echoed.meanWall / plain.meanWall);
  }
  // Single writes on a port just opened: on a line that does not echo the
  // first ones show it, then each goes out alone; behind an echo each is
  // taken behind its own echo.
  {
    UseAdapter(*link, sim, {}, 1);
    const WriteFigures first = MeasureWrites(*link, 3);
    const WriteFigures then = MeasureWrites(*link, n);
    sim::SimInverter::Adapter echo;
    echo.echo = true;
    UseAdapter(*link, sim, echo, 1);
    const WriteFigures echoed = MeasureWrites(*link, n);
    UseAdapter(*link, sim, {}, 1);
    PrintWrites("write 1, no echo, a new port's first", 3, first);
    PrintWrites("write 1, no echo, then", n, then);
    PrintWrites("write 1, the adapter's echo", n, echoed);
  }
  // The first three writes of ports just opened on a line that does not
  // echo, and so of a port whose echo is not known yet: alone; with a logger
  // reading the same inverter whose request and answer come right behind
  // each write's copy (in the same read, or 14 ms and 20 ms behind); and
  // with a logger reading it every second, answered 5-30 ms later.
  {
    const int ports = std::max(3, n / 20);
    const std::vector<sim::LoggerLine> placed = sim::LoggerLines();
    const struct {
      const char* what;
      std::optional<sim::ReplyFault> logger;
      bool everySecond;
    } lines[] = {
        {"first 3 writes, new port", std::nullopt, false},
        {"first 3, logger in the same read", placed[0].logger.Fault(), false},
        {"first 3, logger 14 ms behind", placed[1].logger.Fault(), false},
        {"first 3, logger every second", std::nullopt, true},
    };
    for (const auto& line : lines) {
      if (line.everySecond) sim.StartSecondMaster({{sim::LoggerRead(), {}}}, 900, 1100, 5, 30, 93);
      std::vector<double> walls;
      int done = 0;
      for (int port = 0; port < ports; ++port) {
        sim.ClearFaults();
        if (line.logger)
          for (int value = 1; value <= Tcomm::kNoEchoCopies; ++value)
            sim.SetRequestFault(sim::Bytes({1, 6, 0x03, 0x21, 0, value}), *line.logger);
        UseAdapter(*link, sim, {}, 1);
        done += Writes(*link, Tcomm::kNoEchoCopies, walls);
      }
      sim.ClearFaults();
      sim.StopSecondMaster();
      const int count = int(walls.size());
      PrintWrites(line.what, count, Figured(std::move(walls), done));
    }
  }
  // The share of the 30 ms turnaround wait in those figures.
  {
    const double cpu0 = ThreadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) DelayMs(30);
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = ThreadCpuMs() - cpu0;
    std::printf("%-28s n=%-4d wall mean %6.1f ms                              | CPU %6.3f ms each (%4.2f%% of one core)\n",
                "turnaround wait alone", n, wall / n, cpu / n, 100.0 * cpu / wall);
  }

  // The bus shared with a data logger that polls inverter 2 every 60-100 ms,
  // answered 35-60 ms later: the requests wait for those answers.
  std::vector<sim::SimInverter::Poll> logger;
  for (const int count : {6, 16})
    logger.push_back({sim::WithCrc(sim::Bytes({2, 3, 0xAF, 0x26, 0, count})),
                      sim::WithCrc(sim::Bytes({2, 3, 2 * count}) + QByteArray(2 * count, '\0'))});
  sim.StartSecondMaster(logger, 60, 100, 35, 60, 61);
  Print("read 6, another master", n / 2, Measure(*link, n / 2, 6));
  sim.StopSecondMaster();

  // The same reads with another master on the bus, each bus beside the
  // quiet one; "after fail" is the median wall of a request that follows a
  // failed one (the guard's cost). First on the pty, where frames come at
  // once and never meet; then on an RS-485 line at 38,400 bit/s, where
  // frames take their air time and frames that overlap are garbled (a
  // second argument gives another speed index; 1: 9,600 bit/s).
  const int speed = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, 3) : 3;
  link->SetBaudIndex(speed);
  sim.AddSlave(3);  // the coil master's device
  // How the adapter hands the line's bytes over: at once, as an FTDI chip
  // (packets of 62 bytes at most, held up to its 16 ms latency timer), or in
  // pieces of 1 to 8 bytes as other chips; the last two echo the tool's own.
  sim::SimInverter::Adapter ftdi, pieces;
  ftdi.latencyMs = 16;
  ftdi.packetBytes = 62;
  ftdi.echo = true;
  pieces.minPiece = 1;
  pieces.maxPiece = 8;
  pieces.pieceGapMs = 3;
  pieces.echo = true;
  const struct {
    const char* name;
    sim::SimInverter::Adapter adapter;
  } deliveries[] = {{"bytes at once", {}}, {"FTDI packets, echo", ftdi}, {"pieces of 1-8 bytes, echo", pieces}};
  for (const bool shared : {false, true})
  for (const auto& delivery : deliveries) {
    sim.ShareLine(shared);
    UseAdapter(*link, sim, delivery.adapter, speed);
    if (shared)
      std::printf("\nRS-485 line at %d bit/s (air time, collisions), %s, read 6 holding registers; period = wall mean\n",
                  BaudOfIndex(speed), delivery.name);
    else
      std::printf("\nThe pty (frames at once, none meet), %s, read 6 holding registers; period = wall mean\n",
                  delivery.name);
    const Figures quiet = Measure(*link, n / 2, 6);
    const auto line = [&](const char* what, const Figures& f) {
      Print(what, n / 2, f);
      std::printf("%-28s period %.2f x quiet, %.2f requests/s, %.2f own replies/s, after fail p50 %.1f ms\n", "",
                  f.meanWall / quiet.meanWall, 1000.0 / f.meanWall, 1000.0 * f.own / (f.meanWall * n / 2),
                  f.p50AfterFailed);
    };
    line("quiet line", quiet);
    // A logger polling the same inverter, copying the tool's reads 0x1000 on.
    sim.StartMirroringMaster(1, 0x1000, 60, 100, 20, 40, 66);
    line("logger, same inverter", Measure(*link, n / 2, 6));
    sim.StopSecondMaster();
    // Another master polling ID 9 every 250-300 ms; nobody answers it.
    sim.StartSecondMaster(sim::WithCrc(sim::Hex("09 03 00 10 00 02")), 250, 300);
    line("dead device, 250-300 ms", Measure(*link, n / 2, 6));
    sim.StopSecondMaster();
    // Another master reading 20 coils of ID 3 every 60-100 ms, answered 10-20
    // ms later in 8 bytes.
    sim.StartSecondMaster({{sim::WithCrc(sim::Hex("03 01 00 00 00 14")), {}}}, 60, 100, 10, 20, 62);
    line("coils, 8-byte answers", Measure(*link, n / 2, 6));
    sim.StopSecondMaster();
    // The logger of inverter 2, as above.
    sim.StartSecondMaster(logger, 60, 100, 35, 60, 61);
    line("logger, inverter 2", Measure(*link, n / 2, 6));
    sim.StopSecondMaster();
  }
  sim.ShareLine(false);
  UseAdapter(*link, sim, {}, 1);

  // A waiting exchange: nobody answers, the whole 4 x 50 ms budget runs out.
  sim.SetStandingFault(sim::ReplyFault::Silent());
  Print("silent (time-out) exchange", 10, Measure(*link, 10, 1));

  // The clock sync and the energy-history read of inverter 1, each on a port
  // just opened behind an adapter that does not echo (bytes at once, or an
  // FTDI chip's 16 ms packets), the inverter answering 10 ms after a request
  // (its turnaround), with a logger reading ten registers of it from starts
  // of its own every second or every 200 ms, answered 5-30 ms later: its
  // requests fall where they fall, also between the tool's request and the
  // answer. How many runs say "Fail" though the inverter took every write it
  // got, and a run's mean wall time (a third argument gives the runs; 30).
  {
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    sim::AddEnergyHistory(sim);
    std::vector<sim::SimInverter::Poll> reads;
    for (const int start : {0x03FF, 0x0310, 0x0000, 0x0808, 0x6100, 0x0420, 0x0030, 0x0500})
      reads.push_back({sim::WithCrc(sim::Bytes({1, 3, start >> 8, start & 0xFF, 0, 10})), {}});
    std::printf("\nPorts just opened, no echo, inverter 1 answering 10 ms late, a logger reading it; %d runs each\n",
                runs);
    for (const bool packets : {false, true}) {
      for (const int everyMs : {1000, 200}) {
        const struct {
          const char* what;
          std::function<int()> run;
        } features[] = {
            {"clock sync", [&] { return link->SyncClock(); }},
            {"energy-history read", [&] { return link->ReadDayHistory() ? 1 : link->ReadMonthHistory() ? 1 : 0; }},
        };
        for (const auto& feature : features) {
          sim.ClearFaults();
          sim.SetStandingFault(sim::ReplyFault::Delay(10));
          sim.StartSecondMaster(reads, everyMs * 9 / 10, everyMs * 11 / 10, 5, 30, uint32_t(everyMs + packets));
          int failed = 0, failedAllTaken = 0;
          double total = 0;
          for (int k = 0; k < runs; ++k) {
            UseAdapter(*link, sim, packets ? sim::SimInverter::Adapter::Ftdi() : sim::SimInverter::Adapter{}, 1);
            sim.ClearFrames();
            const auto t0 = std::chrono::steady_clock::now();
            const int result = feature.run();
            total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            failed += result != 0;
            failedAllTaken += result != 0 && EveryWriteTaken(sim, 1);
          }
          sim.StopSecondMaster();
          char what[96];
          std::snprintf(what, sizeof what, "%s, %s, logger every %d ms", feature.what,
                        packets ? "FTDI packets" : "bytes at once", everyMs);
          std::printf("%-56s Fail %2d/%d (every write taken in %d)  wall mean %7.1f ms\n", what, failed, runs,
                      failedAllTaken, total / runs);
        }
      }
    }
    sim.ClearFaults();
  }
  link->Port.Close();
  return 0;
}
