import json

import numpy as np
import pytest
import torch

from tovek_env.export import JsonPolicy, random_policy, to_json
from tovek_env.ppo import PPO, RunningMeanStd
from tovek_env.spaces import MultiDiscrete


class ToyFighters:
    """A stand-in for the Arena's vector: head 0 is paid for move 3, head 1 for the move the sign of
    the observation's first number asks for (5 or 7); episodes last 8 decisions."""

    def __init__(self, n, seed=0):
        self.num_envs = n
        self.rng = np.random.default_rng(seed)
        self.single_action_space = MultiDiscrete([18, 18])
        self.t = np.zeros(n, int)
        self.obs = self._draw()

    def _draw(self):
        return self.rng.normal(0, 1, (self.num_envs, 102)).astype(np.float32) * 3 + 1

    def step(self, actions):
        want = np.where(self.obs[:, 0] > 1, 5, 7)
        reward = (actions[:, 0] == 3) * 0.5 + (actions[:, 1] == want) * 0.5
        self.t += 1
        trunc = self.t >= 8
        infos = [{"final_observation": self.obs[i], "episode": {"r": 0.0, "l": 8}} if trunc[i] else {}
                 for i in range(self.num_envs)]
        self.t[trunc] = 0
        self.obs = self._draw()
        return self.obs, reward.astype(np.float32), np.zeros(self.num_envs, bool), trunc, infos


def greedy_hits(ppo, draws=100):
    """Of `draws` fresh toy observations, how often each head's greedy move is the right one."""
    test = ToyFighters(1, seed=5)
    right = [0, 0]
    for _ in range(draws):
        a = ppo.greedy(test.obs[0])
        right[0] += a[0] == 3
        right[1] += a[1] == (5 if test.obs[0, 0] > 1 else 7)
        test.obs = test._draw()
    return right


def test_ppo_learns_both_heads_of_a_toy_problem():
    torch.set_num_threads(1)
    venv = ToyFighters(8)
    ppo = PPO(102, [18, 18], 8, seed=1, rollout=64, lr=1e-3)
    obs = venv.obs
    for _ in range(40):
        obs, batch = ppo.collect(venv, obs)
        ppo.update(batch)
    right = greedy_hits(ppo)
    assert right[0] >= 90 and right[1] >= 70, right  # chance: 6 of 100


def test_gae_stops_at_episode_ends_and_bootstraps_cut_offs():
    ppo = PPO(3, [2], 1, gamma=0.5, lam=1.0)
    val = np.array([[1.0], [2.0], [4.0]], np.float32)  # V(s0), V(s1), V(s2 after the last)
    rew = np.array([[1.0], [1.0]], np.float32)
    # An episode cut off after s0 (its final state worth 3), then one going on.
    adv, ret = ppo.advantages(val, rew, np.array([[1.0], [0.0]], np.float32), np.array([[3.0], [0.0]], np.float32))
    assert ret[:, 0].tolist() == pytest.approx([1 + 0.5 * 3, 1 + 0.5 * 4])
    assert adv[:, 0].tolist() == pytest.approx([1.5, 1.0])


def test_running_statistics_match_the_whole_batch():
    rng = np.random.default_rng(0)
    data = rng.normal(2, 3, (1000, 4))
    r = RunningMeanStd((4,))
    for chunk in np.split(data, 10):
        r.update(chunk)
    assert np.allclose(r.mean, data.mean(0), atol=1e-3) and np.allclose(r.var, data.var(0), rtol=1e-3)


def test_the_export_plays_what_the_trainer_plays(tmp_path):
    ppo = PPO(102, [18, 18], 1, seed=3, hidden=(16, 8))
    with torch.no_grad():
        for h in ppo.policy.heads:
            h.weight.normal_(0, 1)
    ppo.obs_norm.rms.update(np.random.default_rng(1).normal(0, 2, (50, 102)))
    policy = JsonPolicy(json.loads(json.dumps(to_json(ppo))))
    rng = np.random.default_rng(2)
    for _ in range(50):
        obs = rng.normal(0, 2, 102).astype(np.float32)
        assert policy.indices(obs).tolist() == ppo.greedy(obs).tolist()
    path = tmp_path / "random.json"
    random_policy(str(path), seed=4, checks=10)
    data = json.loads(path.read_text())
    played = JsonPolicy(data)
    for case in data["checks"]:
        assert played.numbers(case["observation"]) == case["actions"]
    data["version"] = 7
    with pytest.raises(ValueError, match="version 7"):
        JsonPolicy(data)


class ToyRollouts(ToyFighters):
    """The toy problem played as the vector's collect() plays: each env draws from the exported
    policy with its own random stream."""

    def collect(self, policy, steps):
        from types import SimpleNamespace
        from tovek_env.policy import JsonPolicy
        played = JsonPolicy(policy)
        if not hasattr(self, "samplers"):
            self.samplers = [np.random.default_rng([7, i]) for i in range(self.num_envs)]
        n, size = self.num_envs, self.obs.shape[1]
        r = SimpleNamespace(obs=np.zeros((steps, n, size), np.float32), actions=np.zeros((steps, n, 2), np.int64),
                            logp=np.zeros((steps, n), np.float32), rewards=np.zeros((steps, n)),
                            terminated=np.zeros((steps, n), bool), truncated=np.zeros((steps, n), bool),
                            final_obs=np.zeros((steps, n, size), np.float32), episodes=[])
        for t in range(steps):
            r.obs[t] = self.obs
            for i in range(n):
                r.actions[t, i], r.logp[t, i] = played.sample(self.obs[i], self.samplers[i])
            _, r.rewards[t], _, r.truncated[t], infos = self.step(r.actions[t])
            for i in np.flatnonzero(r.truncated[t]):
                r.final_obs[t, i] = infos[i]["final_observation"]
                r.episodes.append((t, i, infos[i]))
        r.last_obs = self.obs.copy()
        return r


def test_ppo_learns_from_rollouts_the_games_play_on_their_own():
    torch.set_num_threads(1)
    venv = ToyRollouts(8)
    ppo = PPO(102, [18, 18], 8, seed=1, rollout=64, lr=1e-3)
    ppo.obs_norm.rms.update(np.random.default_rng(2).normal(1, 3, (64, 102)))
    _, batch = ppo.collect_rollout(venv, on_episode=lambda info: None)
    b_obs, b_act, b_logp, b_val, b_rew, b_done, b_boot = batch
    # The draws' log-probabilities are the trainer's own for the same observations and moves.
    logp, _, value = ppo.policy.evaluate(torch.as_tensor(b_obs.reshape(512, -1)),
                                         torch.as_tensor(b_act.reshape(512, 2)))
    assert np.allclose(b_logp.reshape(-1), logp.detach().numpy(), atol=1e-4)
    assert np.allclose(b_val[:64].reshape(-1), value.detach().numpy(), atol=1e-5)
    assert b_done.sum() == 64 and np.all(b_boot[b_done == 1] != 0) and np.all(b_boot[b_done == 0] == 0)
    assert ppo.decisions == 512 and ppo.obs_norm.rms.count == pytest.approx(64 + 512, abs=0.01)
    ppo.update(batch)
    for _ in range(19):  # half the lockstep test's updates: far from chance already
        ppo.update(ppo.collect_rollout(venv)[1])
    right = greedy_hits(ppo)
    assert right[0] >= 75 and right[1] >= 65, right  # chance: 6 of 100


def test_a_learner_started_from_an_exported_policy_plays_its_moves():
    from tovek_env.export import load_into
    teacher = PPO(102, [18, 18], 1, seed=3, hidden=(32, 16))
    teacher.obs_norm.rms.update(np.random.default_rng(1).normal(2.0, 3.0, (500, 102)))
    exported = to_json(teacher)
    learner = PPO(102, [18, 18], 1, seed=9, hidden=(32, 16))
    load_into(learner, json.loads(json.dumps(exported)))
    played = JsonPolicy(exported)
    for obs in np.random.default_rng(2).normal(2.0, 3.0, (20, 102)).astype(np.float32):
        assert list(learner.greedy(obs)) == list(teacher.greedy(obs)) == list(played.indices(obs))
    wrong = PPO(102, [18, 18], 1, seed=9, hidden=(64, 64))
    with pytest.raises(ValueError, match="set --hidden to match"):
        load_into(wrong, exported)


def reference_update(ppo, batch):
    """The update as the textbook writes it: one loss, torch's distributions, tanh and Adam."""
    b_obs, b_act, b_logp, b_val, b_rew, b_done, b_boot = batch
    adv, ret = ppo.advantages(b_val, b_rew, b_done, b_boot)
    n = adv.size
    obs, act = torch.as_tensor(b_obs.reshape(n, -1)), torch.as_tensor(b_act.reshape(n, -1))
    old, adv, ret = (torch.as_tensor(x.reshape(n)) for x in (b_logp, adv, ret))
    net = ppo.policy
    opt = torch.optim.Adam(net.parameters(), lr=3e-4, eps=1e-5)

    def mlp(seq, x):
        for m in seq.modules():
            if isinstance(m, torch.nn.Linear):
                x = m(x)
            elif not isinstance(m, torch.nn.Sequential):
                x = torch.tanh(x)
        return x
    mb = n // ppo.minibatches
    for _ in range(ppo.epochs):
        order = torch.as_tensor(ppo.rng.permutation(n))
        for s in range(0, n, mb):
            idx = order[s:s + mb]
            z = mlp(net.actor, obs[idx])
            dists = [torch.distributions.Categorical(logits=h(z)) for h in net.heads]
            logp = sum(d.log_prob(act[idx][:, i]) for i, d in enumerate(dists))
            entropy = sum(d.entropy() for d in dists)
            value = mlp(net.critic, obs[idx]).squeeze(-1)
            a = (adv[idx] - adv[idx].mean()) / (adv[idx].std() + 1e-8)
            ratio = torch.exp(logp - old[idx])
            pg = -torch.min(ratio * a, torch.clamp(ratio, 1 - ppo.clip, 1 + ppo.clip) * a).mean()
            loss = pg + ppo.value_coef * 0.5 * ((value - ret[idx]) ** 2).mean() - ppo.entropy * entropy.mean()
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(net.parameters(), 0.5)
            opt.step()


def test_the_update_moves_the_weights_as_the_textbook_update_does():
    rng = np.random.default_rng(4)
    T, N = 64, 8
    batch = (rng.normal(0, 1, (T, N, 102)).astype(np.float32), rng.integers(0, 18, (T, N, 2)),
             rng.normal(-5, 1, (T, N)).astype(np.float32), rng.normal(0, 1, (T + 1, N)).astype(np.float32),
             rng.normal(0, 1, (T, N)).astype(np.float32), (rng.random((T, N)) < 0.05).astype(np.float32),
             np.zeros((T, N), np.float32))
    fast, slow = PPO(102, [18, 18], N, seed=2), PPO(102, [18, 18], N, seed=2)
    start = [p.detach().clone() for p in fast.policy.parameters()]
    fast.update(batch)
    reference_update(slow, batch)
    for p, q, s in zip(fast.policy.parameters(), slow.policy.parameters(), start):
        assert not torch.equal(p, s)  # it moved
        assert torch.allclose(p, q, atol=2e-6), (p - q).abs().max()  # tanh's last bits aside, the same


def test_a_checkpoint_holds_adams_state_as_torch_keeps_it():
    venv = ToyFighters(4)
    ppo = PPO(102, [18, 18], 4, seed=1, rollout=16)
    obs = venv.obs
    for _ in range(3):
        obs, batch = ppo.collect(venv, obs)
        ppo.update(batch)
    state = ppo.state()
    opt = torch.optim.Adam(PPO(102, [18, 18], 4, seed=5).policy.parameters())
    opt.load_state_dict(state["optimizer"])  # torch's own reads it
    assert all(float(s["step"]) == 3 * 4 * 4 for s in opt.state.values())
    again = PPO(102, [18, 18], 4, seed=5, rollout=16)
    again.load(state)
    assert torch.equal(again.adam_m, ppo.adam_m) and torch.equal(again.adam_v, ppo.adam_v)
    assert again.adam_t == ppo.adam_t and torch.equal(again.weights, ppo.weights)
    batch = ppo.collect(venv, obs)[1]
    again.rng, ppo.rng = np.random.default_rng(0), np.random.default_rng(0)
    ppo.update(batch)
    again.update(batch)
    assert torch.equal(again.weights, ppo.weights)  # the resumed run goes on as the first one would


def test_a_rollouts_rewards_scale_as_step_by_step():
    from tovek_env.ppo import RewardScaler
    rng = np.random.default_rng(3)
    stepwise, whole = RewardScaler(6, 0.99), RewardScaler(6, 0.99)
    for _ in range(3):
        rewards = rng.normal(0, 2, (40, 6)).astype(np.float32)
        dones = rng.random((40, 6)) < 0.1
        one = np.stack([stepwise(rewards[t], dones[t]) for t in range(40)])
        assert np.allclose(whole.rollout(rewards, dones), one, atol=1e-6)
    assert np.allclose(whole.returns, stepwise.returns) and whole.rms.count == stepwise.rms.count
    assert np.isclose(whole.rms.var, stepwise.rms.var, rtol=1e-9) and np.isclose(whole.rms.mean, stepwise.rms.mean)
