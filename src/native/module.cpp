// The Python extension `tovek_env._native`: many Arena games in this process, stepped by a pool of
// threads with the interpreter lock released, their answers in preallocated arrays that Python
// sees as views. `tovek_env.NativeVectorEnv` is its checked interface; this layer trusts it for
// shapes and values and checks only what it alone knows (pending games).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "native/vector_env.h"

namespace py = pybind11;
using tovek::native::Answers;
using tovek::native::GameFailure;
using tovek::native::GameSettings;
using tovek::native::NativeGame;
using tovek::native::VectorEnv;

namespace {

// Wraps the vector's storage in a numpy array without copying it. Passing an owner makes pybind11
// keep a reference to it as the array's base, so the storage lives as long as the view does. The
// vector must not be resized while views exist, or they would point at freed memory.
template <class T>
py::array View(std::vector<T>& v, std::vector<py::ssize_t> shape, py::handle owner) {
    return py::array_t<T>(shape, v.data(), owner);
}

// Every array is rows by sides, and obs has one more axis of kStateSize. With 8 rows and 2 sides,
// reward has the shape (8, 2), and the vector behind it must already hold 16 elements, since the
// sizes are not compared here.
py::dict Views(Answers& a, size_t rows, py::handle owner) {
    const auto r = static_cast<py::ssize_t>(rows), s = static_cast<py::ssize_t>(a.sides);
    py::dict d;
    d["obs"] = View(a.obs, {r, s, tovek::native::kStateSize}, owner);
    d["reward"] = View(a.reward, {r, s}, owner);
    d["terminated"] = View(a.terminated, {r, s}, owner);
    d["truncated"] = View(a.truncated, {r, s}, owner);
    d["agent_id"] = View(a.agentId, {r, s}, owner);
    d["step"] = View(a.step, {r, s}, owner);
    d["damage_dealt"] = View(a.damageDealt, {r, s}, owner);
    d["damage_taken"] = View(a.damageTaken, {r, s}, owner);
    d["hits"] = View(a.hits, {r, s}, owner);
    d["kos_dealt"] = View(a.kosDealt, {r, s}, owner);
    d["kos_taken"] = View(a.kosTaken, {r, s}, owner);
    d["ended"] = View(a.ended, {r, s}, owner);
    d["episode_return"] = View(a.episodeReturn, {r, s}, owner);
    d["episode_length"] = View(a.episodeLength, {r, s}, owner);
    d["won"] = View(a.won, {r, s}, owner);
    return d;
}

// Gives the address results are written to; pybind11 throws if the array is read-only. An argument
// of another type or layout may be converted into a temporary copy, so the caller has to pass
// C-contiguous arrays of exactly these types to see the results.
template <class T>
T* Data(py::array_t<T, py::array::c_style>& a) {
    return a.mutable_data();
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "Arena games stepped in this process on a pool of threads";
    // Static because the translator below captures nothing and is still used after this function
    // has returned.
    static py::exception<GameFailure> gameError(m, "GameError", PyExc_RuntimeError);
    // Exceptions other than GameFailure leave this lambda again, which is how pybind11 passes them
    // on to the next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const GameFailure& e) {
            // The exception object is built by hand, because a plain translation would carry the
            // message alone and Python also needs to know which game failed.
            py::object error = py::handle(gameError.ptr())(e.what());
            error.attr("env_index") = e.index;
            PyErr_SetObject(gameError.ptr(), error.ptr());
        }
    });

    py::class_<VectorEnv>(m, "Vector")
        .def(py::init([](const std::string& opponent, int cpuLevel, int frameSkip, std::optional<double> koReward,
                         int maxEpisodeSteps, int numEnvs, int numThreads, int batchSize, int64_t seed,
                         const std::string& dataDir, const std::string& scene, const std::string& mode,
                         int reactionDelayMs, const std::string& opponentPolicies,
                         const std::vector<std::string>& modes) {
                 GameSettings s;
                 s.opponent = opponent;
                 s.cpuLevel = cpuLevel;
                 s.frameSkip = frameSkip;
                 // None arrives as an empty optional, and the games then send no koReward reset
                 // parameter.
                 s.koReward = koReward;
                 s.maxEpisodeSteps = maxEpisodeSteps;
                 s.dataDir = dataDir;
                 s.scene = scene;
                 s.mode = mode;
                 s.reactionDelayMs = reactionDelayMs;
                 s.opponentPolicies = opponentPolicies;
                 s.modes = modes;
                 return std::make_unique<VectorEnv>(s, numEnvs, numThreads, batchSize, seed);
             }),
             py::arg("opponent"), py::arg("cpu_level"), py::arg("frame_skip"), py::arg("ko_reward"),
             py::arg("max_episode_steps"), py::arg("num_envs"), py::arg("num_threads"), py::arg("batch_size"),
             py::arg("seed"), py::arg("data_dir"), py::arg("scene"), py::arg("mode") = std::string(),
             py::arg("reaction_delay_ms") = 0, py::arg("opponent_policies") = std::string(),
             py::arg("modes") = std::vector<std::string>())
        .def("views",
             [](py::object self) {
                 // The method takes self as a Python object, not as a VectorEnv&, because the
                 // views need that object as their owner.
                 VectorEnv& v = self.cast<VectorEnv&>();
                 py::dict d;
                 d["all"] = Views(v.all, static_cast<size_t>(v.numEnvs()), self);
                 // These arrays have batchSize rows rather than one per game, so env_id goes with
                 // them to tell which game a row belongs to.
                 py::dict b = Views(v.batch, static_cast<size_t>(v.batchSize()), self);
                 b["env_id"] = View(v.batchIds, {static_cast<py::ssize_t>(v.batchSize())}, self);
                 d["batch"] = b;
                 return d;
             })
        .def("reset",
             [](VectorEnv& v, const std::vector<std::optional<uint64_t>>& seeds) {
                 // The seeds were converted to C++ before the body runs, so nothing of Python is
                 // touched while the lock is released.
                 py::gil_scoped_release free;
                 v.Reset(seeds);
             })
        .def("step",
             [](VectorEnv& v, py::array_t<int64_t, py::array::c_style> moves) {
                 // The pointer is fetched while the lock is still held; the array parameter itself
                 // keeps the buffer alive until the call returns.
                 const int64_t* p = moves.data();
                 py::gil_scoped_release free;
                 v.Step(p);
             })
        .def("send",
             [](VectorEnv& v, py::array_t<int64_t, py::array::c_style> moves,
                py::array_t<int32_t, py::array::c_style> ids) {
                 const int64_t* p = moves.data();
                 const int32_t* i = ids.data();
                 // The number of games comes from ids alone; moves has to hold kHeads entries for
                 // each side of those games.
                 const size_t n = static_cast<size_t>(ids.size());
                 py::gil_scoped_release free;
                 v.Send(p, i, n);
             })
        .def("recv",
             [](VectorEnv& v) {
                 // Recv returns a C++ value, which pybind11 turns into a Python object after the
                 // lock has been taken again.
                 py::gil_scoped_release free;
                 return v.Recv();
             })
        .def("pending", &VectorEnv::Pending)
        .def("set_opponents",
             [](VectorEnv& v, const std::vector<int>& games, const std::vector<std::pair<int, int>>& opponents) {
                 // Each pair is level first, policy second: (3, 0) becomes level 3 with policy 0.
                 std::vector<tovek::native::Opponent> o;
                 for (const auto& [level, policy] : opponents) o.push_back({level, policy});
                 v.SetNextOpponents(games, o);
             })
        .def("set_league",
             [](VectorEnv& v, std::optional<std::vector<std::pair<int, int>>> choices, std::vector<double> cumulative) {
                 // None leaves the table empty, and cumulative is then ignored.
                 std::optional<tovek::native::OpponentTable> table;
                 if (choices) {
                     table.emplace();
                     for (const auto& [level, policy] : *choices) table->choices.push_back({level, policy});
                     // Entry k belongs to choices[k]. A game searches this list and uses the index
                     // it finds to read choices, so both need the same length.
                     table->cumulative = std::move(cumulative);
                 }
                 v.SetLeague(std::move(table));
             })
        .def("opponent_of",
             [](const VectorEnv& v, int g) {
                 const tovek::native::Opponent o = v.OpponentOf(g);
                 return py::make_tuple(o.level, o.policy);
             })
        .def("pending_count", &VectorEnv::PendingCount)
        .def("collect",
             [](VectorEnv& v, const std::string& policy, std::optional<uint64_t> seed,
                py::array_t<float, py::array::c_style> obs, py::array_t<int64_t, py::array::c_style> actions,
                py::array_t<float, py::array::c_style> logp, py::array_t<double, py::array::c_style> rewards,
                py::array_t<uint8_t, py::array::c_style> terminated, py::array_t<uint8_t, py::array::c_style> truncated,
                py::array_t<float, py::array::c_style> finalObs, py::array_t<float, py::array::c_style> lastObs) {
                 NativeGame::Rollout r;
                 // The sizes are read from obs alone: a shape of (128, 8, 102) means 128 steps of
                 // 8 games. The other arrays are taken to fit these numbers.
                 r.steps = static_cast<int>(obs.shape(0));
                 r.games = static_cast<int>(obs.shape(1));
                 r.obs = Data(obs);
                 r.actions = Data(actions);
                 r.logp = Data(logp);
                 r.rewards = Data(rewards);
                 r.terminated = Data(terminated);
                 r.truncated = Data(truncated);
                 r.finalObs = Data(finalObs);
                 r.lastObs = Data(lastObs);
                 std::vector<NativeGame::EpisodeEnd> ended;
                 std::vector<int> games;
                 {
                     // The inner block ends the release before the list below is built, since
                     // creating Python objects needs the lock.
                     py::gil_scoped_release free;
                     v.Collect(policy, r, seed, ended, games);
                 }
                 py::list out;
                 for (size_t k = 0; k < ended.size(); ++k) {
                     // ended and games run in parallel: games[k] is the game whose episode
                     // ended[k] describes. Python receives plain tuples, so the order of the
                     // fields is part of the interface.
                     const auto& e = ended[k];
                     out.append(py::make_tuple(e.step, games[k], e.agentId, e.length, e.damageDealt, e.damageTaken,
                                               e.episodeReturn, e.hits, e.kosDealt, e.kosTaken, e.won, e.opponent.level,
                                               e.opponent.policy));
                 }
                 return out;
             });
}
