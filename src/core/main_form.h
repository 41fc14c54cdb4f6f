// The main window: its controls as the handlers see them, the measurement
// state, and every handler of the window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/canvas.h"
#include "core/common/pending_call.h"
#include "core/controls.h"
#include "core/latency/loaded_latency.h"
#include "core/latency/pinger.h"
#include "core/latency/prober.h"
#include "core/records/history.h"
#include "core/records/measure_records.h"
#include "core/traffic/traffic_state.h"
#include "core/transfer/transfer_state.h"

namespace ulz {

class App;

inline constexpr const char* kStartStatsCaption = "Démarrer Test Statistique";
inline constexpr const char* kStartBenchCaption = "Démarrer PingZelk";
inline constexpr const char* kStopCaption = "Arrêter";
inline constexpr const char* kAnalyseCaption = "Analyser la connection";
inline constexpr const char* kStopAnalyseCaption = "Stopper analyse";
// A figure that has not been measured.
inline constexpr const char* kNotAvailable = "N/A";

// The controls of the main window that the program reads or writes. Purely
// static texts (the captions beside the figures) live in the window itself.
struct MainFormControls {
    WindowState window{true, true};

    // Group "Ping".
    GroupBox gpPing{"Ping"};
    Rgb shape1Brush{255, 255, 255};  // the frame behind the ping graph: its background
    Canvas pingraph{375, 119};
    Button Button1{kStartStatsCaption};
    Button Button2{kStartBenchCaption};
    ComboBox host{true};
    TrackBar tbHech{375, 3600, 375};
    CheckBox autoech{"Auto", true};
    TrackBar tbEch{1, 100, 1};
    Label lbMin{"0ms"}, lbMoy{"0ms"}, lbMax{"0ms"}, lbAct{"0ms"};
    Label lbEch{"0"}, lbCoup{"0s"};
    Label lbPingZ{"0pts"};

    // Group "Débit".
    GroupBox gpDebit{"Débit"};
    Rgb shape2Brush{255, 255, 255};  // the frame behind the traffic graph: its background
    Canvas trafgraph{375, 119};
    Label lbTraffic{"DL : 0ko/s (0%) UL : 0ko/s (0%)"};
    Label Label23{"0ko/s"};
    Label lbTest{kTransferIdleCaption};
    Button Button5{"Download"}, Button7{"Upload"};
    ComboBox cbFic;
    Button Button4{"Reset"};
    ComboBox cbIf;
    Button Button3{"Analyser la connection"};
    Button Button6{kBenchStartCaption};
    TrackBar tbHechT{375, 3600, 375};
    TrackBar tbEchT{1, 3000, 1};
    CheckBox autoechT{"Auto", true};
    RadioButton rbKos{"ko/s", true}, RadioButton2{"kbps", false};
    CheckBox burst{"Analyse burst", false};
    Label lbMoyd{"0ko/s"}, lbMoyu{"0ko/s"};
    Label lbStabd{"0"}, lbStabu{"0"};
    Label lbPerfd{"0"}, lbPerfu{"0"};
    Label lbMaxd{"0ko/s"}, lbMaxu{"0ko/s"};
    Label lbCoupT{"0"};
    Label lbFtp{"N/A"}, lbFMoy{"N/A"}, lbFtpc{"0%"}, lbLoss{"N/A"};

    // Timers, all disabled at start.
    Timer PingCollect{1000};
    Timer tmGraph{1000};
    Timer tmTraffCollect{1000};
    Timer tmTGraph{1000};
    Timer tmStartBench{5000};
    // The latency probes of the throughput benchmark (its interval follows the plan).
    Timer tmProbe{static_cast<int>(kFastestProbeMs)};

    // Calls f(name, control) for every control, with the window's object names.
    template <class F>
    void forEachControl(F&& f) {
        f("gpPing", gpPing), f("pingraph", pingraph), f("Button1", Button1), f("Button2", Button2),
            f("host", host);
        f("tbHech", tbHech), f("autoech", autoech), f("tbEch", tbEch);
        f("lbMin", lbMin), f("lbMoy", lbMoy), f("lbMax", lbMax), f("lbAct", lbAct);
        f("lbEch", lbEch), f("lbCoup", lbCoup), f("lbPingZ", lbPingZ);
        f("gpDebit", gpDebit), f("trafgraph", trafgraph), f("lbTraffic", lbTraffic);
        f("Label23", Label23);
        f("lbTest", lbTest), f("Button5", Button5), f("Button7", Button7), f("cbFic", cbFic),
            f("Button4", Button4);
        f("cbIf", cbIf), f("Button3", Button3), f("Button6", Button6);
        f("tbHechT", tbHechT), f("tbEchT", tbEchT), f("autoechT", autoechT);
        f("rbKos", rbKos), f("RadioButton2", RadioButton2), f("burst", burst);
        f("lbMoyd", lbMoyd), f("lbMoyu", lbMoyu), f("lbStabd", lbStabd), f("lbStabu", lbStabu);
        f("lbPerfd", lbPerfd), f("lbPerfu", lbPerfu), f("lbMaxd", lbMaxd), f("lbMaxu", lbMaxu);
        f("lbCoupT", lbCoupT), f("lbFtp", lbFtp), f("lbFMoy", lbFMoy), f("lbFtpc", lbFtpc);
        f("lbLoss", lbLoss);
        f("PingCollect", PingCollect), f("tmGraph", tmGraph), f("tmTraffCollect", tmTraffCollect);
        f("tmTGraph", tmTGraph), f("tmStartBench", tmStartBench), f("tmProbe", tmProbe);
    }
};

// Sample value that stands for a request that timed out.
inline constexpr std::int32_t TimeoutSample = 1000;
inline constexpr int kPingBufferSize = 4000;

// State of the ping statistics test and of the ping benchmark that runs on it.
struct PingState {
    std::array<std::int32_t, kPingBufferSize> pingSamples{};  // entry 0 newest
    std::int32_t pingCount = 0;
    std::int32_t pingTimeouts = 0;
    std::int32_t timeoutRun = 0;
    std::int32_t outageSeconds = 0;
    std::int32_t pingScore = 0;
    float graphScale = 0.0f;  // pixels per millisecond of the ping graph
    bool benchActive = false;
    bool errorShown = false;  // a request that could not go out was reported in this run

    // What every start and stop of the statistics or of the benchmark clears:
    // the run's counts, and the error reported once per run.
    void resetRun() {
        pingCount = 0;
        outageSeconds = 0;
        timeoutRun = 0;
        pingTimeouts = 0;
        errorShown = false;
    }
};

// The ping benchmark's walk over the host list.
struct PingBenchState {
    static constexpr std::int32_t benchPingsPerHost = 10;
    std::int32_t benchHostPings = 0;
    float benchHostSum = 0.0f;  // accumulated in single precision
    std::int32_t benchHostMin = 0;
    std::int32_t benchHostMax = 0;
    // Requests in a row that the system refused to send (no ICMP
    // permission): they give no reply, so a run that meets this many gives
    // up rather than wait on its host until the user stops it.
    static constexpr std::int32_t maxRefusedInARow = 10;
    std::int32_t refusedRun = 0;
};

// The latency under load that the throughput benchmark measures beside its
// transfers: every probe with its phase and outcome, and the round-trip time
// of the transfer's own data connection at each analysis tick.
struct LoadedLatencyState {
    struct SentProbe {
        WallTime sentAt;
        LoadPhase phase = LoadPhase::None;
        bool answered = false;  // the outcome came (a reply, or lost)
        std::optional<double> rttMs;
    };
    struct ConnectionSample {
        WallTime at;
        LoadPhase phase = LoadPhase::None;
        double rttMs = 0;
    };
    // A benchmark of some hours at ten probes a second; beyond, no more go out.
    static constexpr std::size_t kMaxProbes = 100000;

    // The benchmark that runs, or ran last, measures the latency: the option
    // as it was at its start, which a change during the benchmark does not move.
    bool measured = false;
    bool running = false;  // probes go out for the benchmark that runs
    // The upload has ended; no probe goes out, and the report waits for the
    // outcomes of those still out (each comes within kProbeLostAfterMs).
    bool awaiting = false;
    // Whether each transfer moved data, known at its end.
    bool downloadMoved = false, uploadMoved = false;
    // Which benchmark an outcome belongs to: one that arrives after its
    // benchmark ended or was stopped is dropped.
    std::uint64_t run = 0;
    std::vector<SentProbe> probes;
    std::vector<ConnectionSample> connection;
    // Why no probe could go out, when none could (the first reason met).
    std::string unavailable;
    std::string host;  // as the host list gives it
    // The ping graph shows the probes, newest first, from the benchmark's
    // start until the statistics test starts again.
    bool onGraph = false;
    std::array<std::int32_t, kPingBufferSize> graphSamples{};
    float graphScale = 0.0f;
};

// Why the throughput benchmark cannot start without an interface, naming
// those there are (the interface list's lines).
std::string noInterfaceText(const std::vector<std::string>& interfaces);

// Names of the seven help buttons.
inline constexpr std::array<const char*, 7> kHelpButtons = {
    "bitPing", "bitPZelk", "bitAna", "bitCharg", "bitReset", "bitTBench", "bitExpl"};

class MainForm : public MainFormControls {
public:
    // Fills the host and test-file lists, the interface list, and selects
    // the saved interface. Starts nothing.
    explicit MainForm(App& app);

    // Menus and help.
    void Configurer1Click();
    void Vrfierauthenticit1Click();
    void N1Click();
    // "Fichier" / "Exporter les mesures…": the recorded samples as a CSV file
    // at the place the user chooses.
    void Exporterlesmesures1Click();
    void bitPingClick(const std::string& sender);
    // Saves the chosen interface, ends a running transfer and hides the
    // window, which ends the program.
    // A refused save is shown, and the window closes all the same: nothing
    // in the window can make the file writable, and refusing the close would
    // only bring the same message back at every try.
    void FormClose();

    void LoadIniF();

    // Ping statistics test.
    void Button1Click();
    void hostChange();
    // The collection tick. The echo request goes out here; the rest of the
    // tick runs when its outcome arrives (pingCollectFinish).
    void PingCollectTimer();
    void Ping1EchoReply(std::uint32_t rtt);
    bool pingPending() const { return pingCall_.pending(); }

    // Ping graph.
    void tmGraphTimer();
    void tbEchChange();
    void tbHechChange();

    // Ping benchmark: start and stop.
    void Button2Click();

    // Connection analysis.
    void ListInterfaces();
    // The interface of cbIf's line `position` becomes the one the analysis
    // reads, wherever it later sits in the table; none outside the list.
    void FollowInterface(int position);
    // Reads the followed interface's counters into the samples.
    void ReadIfCounters();
    void Button3Click();
    void Button4Click();
    void burstClick();
    // Sets the burst box by program; a change of state raises its click handler.
    void setBurstChecked(bool checked);
    void cbIfChange();
    void tmTraffCollectTimer();

    // Traffic graph and display unit.
    void tmTGraphTimer();
    void tbEchTChange();
    // sender: "rbKos" or "RadioButton2".
    void rbKosClick(std::string_view sender);

    // Test transfers. sender: "Button5" (Download), "Button7" (Upload), or
    // empty for the end-of-transfer call, which keeps the direction.
    void Button5Click(std::string_view sender) { StartStopTransfer(sender); }
    void StartStopTransfer(std::string_view sender);
    void cbFicChange();
    // Deletes `name` if it exists, then writes testFileSize / 50 records of
    // 50 bytes (at most the test-file list's largest size: see startTransfer).
    // False when the file cannot be made there.
    bool MakeUploadFile(const std::string& name);
    void ftpTransactionStart();
    // The end of a transfer, the same for success and failure.
    void EndTransfer();
    void ftpSuccess();
    // Ends the transfer, then shows the client's message.
    void ftpFailure(const std::string& message);
    bool transferRunning() const { return lbTest.caption == kTransferStopCaption; }

    // Throughput benchmark.
    void Button6Click();
    void tmStartBenchTimer();
    // direction 0: the download's report lines and score shares; 1: the
    // upload's, both scores and the certificate. Other values do nothing.
    void CalcResult(int direction);

    // Latency under load: one probe per tick while the benchmark runs.
    void tmProbeTimer();
    // Where the benchmark is now: the idle start, a transfer that has moved
    // data, or between them.
    LoadPhase currentLoadPhase() const;

    PingState ping;
    PingBenchState bench;
    LoadedLatencyState loaded;
    TrafficState traffic;
    TransferState transfer;
    ThroughputBenchState tbench;
    // The samples of the last or running statistics test and analysis, with their times.
    MeasureRecords records;
    // What the benchmark that runs, or ran last, leaves in the history.
    struct BenchHistory {
        WallTime startedAt;
        // The figures of each direction as its report lines printed them.
        std::vector<std::pair<std::string, std::string>> figures;
        // A history that cannot be written says so once, not after every benchmark.
        bool errorShown = false;
        // The record of the last benchmark that reached its report.
        std::optional<BenchRecord> last;
    } benchHistory;

private:
    // Marks or unmarks the followed interface's line as absent from the table.
    void MarkFollowedAbsent(bool absent);
    void pingCollectFinish(const PingOutcome& outcome);
    // Ends any request in flight: its outcome will be ignored.
    void dropPendingPing();
    // The benchmark's share of the reply step, with the time as reported.
    void pingBenchStep(std::uint32_t rtt);
    // The benchmark's count of requests the system refused; it stops the
    // run when they keep being refused.
    void pingBenchRefused(const PingOutcome& outcome);
    void endPingBench();
    // Records the benchmark that just ended: as the last one, and in the
    // history when the program keeps one.
    void recordBench(BenchKind kind);
    // The analysis's start: figures and history from zero, the interface
    // followed, fresh counter baselines.
    void restartAnalysis();
    void startTransfer();
    void stopTransfer();
    // What follows the end of a transfer while the throughput benchmark runs.
    void benchHandOver();
    // A direction of the benchmark that gave no figure, or whose transfer
    // failed: its FTP figures read N/A, and why is kept for the record.
    void noteUnmeasured(bool down);
    // The latency probes of a benchmark that starts, when the options ask
    // for them; their end, when it ends or stops (outcomes still out are dropped).
    void startLoadedLatency();
    void stopLoadedLatency();
    void probeFinish(std::size_t index, const ProbeOutcome& outcome);
    // The data connection's round-trip time, at an analysis tick.
    void sampleConnectionRtt();
    // The block that follows the certificate line, and its figures for the history.
    void addLoadedLatencyReport();
    // At the end of each of the benchmark's transfers: whether it moved data.
    void loadedTransferEnded();
    // At the upload's end: stops sending and, when probes are still out,
    // waits for them (true); the benchmark then ends when the last outcome
    // comes, or at the probes' tick once the last could have come.
    bool awaitLoadedProbes();
    bool loadedProbesOut() const;
    // The end of the throughput benchmark after its upload and its last
    // probes: the latency block, the results window, the record.
    void finishThroughputBench();
    // The ping graph of `samples` (newest first) at `scale` pixels per millisecond.
    void drawPingGraph(const std::array<std::int32_t, kPingBufferSize>& samples, float scale);
    // The end of a transfer that could not go on: as a failure, with its message.
    void transferFailed(const std::string& message);

    App& app_;
    Pinger& pinger_;
    PendingCall pingCall_;
    // When the request in flight went out, and to which host.
    WallTime pingSentAt_;
    std::string pingSentTo_;
    FtpClient& ftp_;
    PendingCall transferCall_;  // the transfer whose events are awaited
};

}  // namespace ulz
