"""Proximal policy optimisation for the fighter: a small actor with one categorical head per fighter
(Jony's move, Kross's move), a separate small critic, GAE, the clipped objective, and running
normalisation of observations and rewards."""
from __future__ import annotations

import time
from typing import Any, Callable, Optional, Sequence

import numpy as np

from ._deps import missing
from .policy import OBS_CLIP
from .weights import policy_state

try:
    import torch
except ImportError:
    raise missing("torch") from None
from torch import nn

# A batch of a rollout: observations (T, N, S) float32 (normalised), actions (T, N, heads) int64,
# log-probabilities (T, N) float32, values (T + 1, N) float32, scaled rewards, done flags and the
# values of truncated episodes' cut-off states, each (T, N) float32.
Batch = tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray]

EPS = 1e-8


class RunningMeanStd:
    """Mean and variance over everything seen, merged batch by batch."""

    def __init__(self, shape: tuple[int, ...] = ()) -> None:
        self.mean = np.zeros(shape, np.float64)
        self.var = np.ones(shape, np.float64)
        self.count = 1e-4

    def update(self, x: Any) -> None:
        """Takes in a batch `x` of shape (B, *shape)."""
        x = np.asarray(x, np.float64)
        bm, bv, n = x.mean(axis=0), x.var(axis=0), x.shape[0]
        delta = bm - self.mean
        total = self.count + n
        self.mean = self.mean + delta * n / total
        self.var = (self.var * self.count + bv * n + delta ** 2 * self.count * n / total) / total
        self.count = total

    def state(self) -> dict[str, Any]:
        """Mean, variance and count as plain numbers, for a checkpoint."""
        return {"mean": self.mean.tolist(), "var": self.var.tolist(), "count": self.count}

    def load(self, s: dict[str, Any]) -> None:
        """Takes back what `state` gave."""
        self.mean = np.asarray(s["mean"], np.float64)
        self.var = np.asarray(s["var"], np.float64)
        self.count = float(s["count"])


class ObsNormalizer:
    """Normalises observations of `size` numbers by the running mean and spread of those seen."""

    def __init__(self, size: int) -> None:
        self.rms = RunningMeanStd((size,))

    def std(self) -> np.ndarray:
        """The spread, (size,) float32."""
        # float32 as the exported policy stores it, so that training, export and the game agree.
        return np.sqrt(self.rms.var + EPS).astype(np.float32)

    def __call__(self, obs: Any, update: bool = False) -> np.ndarray:
        """`obs` (B, size) normalised and clipped, float32; `update` takes them in first."""
        if update:
            self.rms.update(obs)
        z = (np.asarray(obs, np.float32) - self.rms.mean.astype(np.float32)) / self.std()
        return np.clip(z, -OBS_CLIP, OBS_CLIP)


class RewardScaler:
    """Divides rewards by the running spread of the discounted return, per env stream."""

    def __init__(self, num_envs: int, gamma: float) -> None:
        self.rms = RunningMeanStd(())
        self.returns = np.zeros(num_envs, np.float64)
        self.gamma = gamma

    def __call__(self, rewards: np.ndarray, dones: np.ndarray, games: Optional[Sequence[int]] = None) -> np.ndarray:
        """The scaled rewards, (N,) as `rewards`; `dones` (N,) bool ends a stream's return.
        `games`: the streams the rewards are of, when not all of them."""
        returns = (self.returns if games is None else self.returns[games]) * self.gamma + rewards
        self.rms.update(returns)
        returns[dones] = 0.0
        if games is None:
            self.returns = returns
        else:
            self.returns[games] = returns
        return np.clip(rewards / np.sqrt(self.rms.var + EPS), -10, 10)

    def rollout(self, rewards: np.ndarray, dones: np.ndarray, games: Optional[Sequence[int]] = None) -> np.ndarray:
        """What calling this step by step over a rollout's rows (`rewards`, `dones`: steps x streams)
        gives, with the spread after each step from running sums in place of a merge per step."""
        rewards = np.asarray(rewards, np.float64)
        T, N = rewards.shape
        returns = np.empty((T, N), np.float64)
        last = (self.returns if games is None else self.returns[games]).astype(np.float64)
        for t in range(T):
            last = last * self.gamma + rewards[t]
            returns[t] = last
            last = np.where(dones[t], 0.0, last)
        if games is None:
            self.returns = last
        else:
            self.returns[games] = last
        # The statistics after step t: the earlier ones merged with steps 0..t, about the old mean.
        m0, v0, c0 = float(self.rms.mean), float(self.rms.var), self.rms.count
        x = returns - m0
        s1 = np.cumsum(x.sum(axis=1))
        s2 = np.cumsum((x * x).sum(axis=1))
        k = N * np.arange(1, T + 1, dtype=np.float64)
        count = c0 + k
        shift = s1 / count  # the new mean minus the old
        var = (c0 * v0 + c0 * shift ** 2 + s2 - 2 * shift * s1 + k * shift ** 2) / count
        self.rms.mean, self.rms.var, self.rms.count = m0 + shift[-1], var[-1], count[-1]
        return np.clip(rewards / np.sqrt(var + EPS)[:, None], -10, 10)


class _NumpyTanh(torch.autograd.Function):
    """tanh and its gradient (from the result, as torch's own) through numpy: this torch's tanh and
    its gradient take several times as long, the largest part of a minibatch after the matrix
    products."""

    @staticmethod
    def forward(ctx: Any, x: torch.Tensor) -> torch.Tensor:  # type: ignore[override]
        y = torch.from_numpy(np.tanh(x.detach().numpy()))
        ctx.save_for_backward(y)
        return y

    @staticmethod
    def backward(ctx: Any, grad: torch.Tensor) -> torch.Tensor:  # type: ignore[override]
        y, = ctx.saved_tensors
        y = y.numpy()
        return torch.from_numpy(grad.numpy() * (1 - y * y))


class Tanh(nn.Module):
    """nn.Tanh, quicker on the minibatches of an update (small inputs keep torch's own, which is
    quicker there than the detour)."""

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        if x.numel() >= 4096 and x.dtype == torch.float32 and x.device.type == "cpu":
            return _NumpyTanh.apply(x)
        return torch.tanh(x)


def _mlp(sizes: Sequence[int]) -> nn.Sequential:
    layers = []
    for a, b in zip(sizes[:-1], sizes[1:]):
        layers += [nn.Linear(a, b), Tanh()]
    return nn.Sequential(*layers)


class Policy(nn.Module):
    """The actor (tanh layers, one categorical head per entry of `heads`) and a separate critic."""

    def __init__(self, obs_size: int, heads: Sequence[int], hidden: Sequence[int] = (64, 64)) -> None:
        super().__init__()
        self.obs_size = obs_size
        self.head_sizes = list(heads)
        self.hidden = list(hidden)
        self.actor = _mlp([obs_size] + self.hidden)
        self.heads = nn.ModuleList(nn.Linear(self.hidden[-1], n) for n in self.head_sizes)
        self.critic = nn.Sequential(_mlp([obs_size] + self.hidden), nn.Linear(self.hidden[-1], 1))
        for m in self.modules():
            if isinstance(m, nn.Linear):
                nn.init.orthogonal_(m.weight, np.sqrt(2))
                nn.init.zeros_(m.bias)
        for h in self.heads:
            nn.init.orthogonal_(h.weight, 0.01)
        nn.init.orthogonal_(self.critic[-1].weight, 1.0)

    def logits(self, x: torch.Tensor) -> list[torch.Tensor]:
        """Per head its logits, (B, outputs) float32, for observations (B, obs_size) float32."""
        z = self.actor(x)
        return [h(z) for h in self.heads]

    def value(self, x: torch.Tensor) -> torch.Tensor:
        """The critic's values, (B,) float32."""
        result: torch.Tensor = self.critic(x).squeeze(-1)
        return result

    def evaluate(self, x: torch.Tensor, actions: torch.Tensor) -> tuple[torch.Tensor, torch.Tensor, torch.Tensor]:
        """Log-probability, entropy and value, each (B,), of `actions` (B, heads) int64 at `x`."""
        logp, entropy = self.judge(x, actions)
        return logp, entropy, self.value(x)

    def judge(self, x: torch.Tensor, actions: torch.Tensor) -> tuple[torch.Tensor, torch.Tensor]:
        """The actor's part of `evaluate`: log-probability of `actions` and entropy. The categorical
        heads in closed form: the distribution objects' argument checks cost more than the small
        network itself."""
        z = self.actor(x)
        taken, spread = [], []
        for i, h in enumerate(self.heads):
            lp = torch.log_softmax(h(z), -1)
            taken.append(lp.gather(-1, actions[:, i:i + 1]).squeeze(-1))
            spread.append(-(lp.exp() * lp).sum(-1))
        logp, entropy = taken[0], spread[0]
        for a, b in zip(taken[1:], spread[1:]):
            logp, entropy = logp + a, entropy + b
        return logp, entropy

    @torch.no_grad()
    def act(self, x: torch.Tensor, greedy: bool = False) -> tuple[torch.Tensor, Any, Any]:
        """Actions (B, heads) int64 drawn (or the arg-max with `greedy`), their log-probability and
        the values, each (B,) (None with `greedy`)."""
        logits = self.logits(x)
        if greedy:
            acts = torch.stack([z.argmax(-1) for z in logits], -1)
            return acts, None, None
        dists = [torch.distributions.Categorical(logits=z) for z in logits]
        acts = torch.stack([d.sample() for d in dists], -1)
        logp = sum(d.log_prob(acts[:, i]) for i, d in enumerate(dists))
        return acts, logp, self.value(x)


class PPO:
    """The learner: `Policy`, its optimiser, the observation and reward normalisation, and the
    rollout and update steps of PPO over `num_envs` games."""

    def __init__(self, obs_size: int, heads: Sequence[int], num_envs: int, seed: int = 0, lr: float = 3e-4,
                 gamma: float = 0.99, lam: float = 0.95, clip: float = 0.2, epochs: int = 4, minibatches: int = 4,
                 entropy: float = 0.01, value_coef: float = 0.5, rollout: int = 128,
                 hidden: Sequence[int] = (64, 64)) -> None:
        torch.manual_seed(seed)
        self.rng = np.random.default_rng(seed)
        self.policy = Policy(obs_size, heads, hidden)
        self.params = list(self.policy.parameters())
        # Every weight and every gradient a view of one buffer: zeroing, the norm's clip and each of
        # Adam's steps are one operation each, not one per tensor.
        total = sum(p.numel() for p in self.params)
        self.weights, self.grads = torch.zeros(total), torch.zeros(total)
        at = 0
        for p in self.params:
            self.weights[at:at + p.numel()].copy_(p.data.reshape(-1))
            p.data = self.weights[at:at + p.numel()].view_as(p)
            p.grad = self.grads[at:at + p.numel()].view_as(p)
            at += p.numel()
        # The optimiser of the checkpoints; its steps are taken on the buffers (`_adam_step`).
        self.opt = torch.optim.Adam(self.params, lr=lr, eps=1e-5)
        self.adam_m, self.adam_v, self.adam_t = torch.zeros(total), torch.zeros(total), 0
        self.obs_norm = ObsNormalizer(obs_size)
        self.reward_scale = RewardScaler(num_envs, gamma)
        self.num_envs = num_envs
        self.gamma, self.lam, self.clip = gamma, lam, clip
        self.epochs, self.minibatches = epochs, minibatches
        self.entropy, self.value_coef, self.rollout = entropy, value_coef, rollout
        self.decisions = 0
        self.updates = 0

    def greedy(self, obs: Any) -> np.ndarray:
        """The greedy moves, (heads,) int64, for one observation (obs_size,)."""
        x = torch.as_tensor(self.obs_norm(np.asarray(obs)[None]), dtype=torch.float32)
        return self.policy.act(x, greedy=True)[0][0].numpy()

    def collect(self, venv: Any, obs: np.ndarray,
                on_episode: Optional[Callable[[dict[str, Any]], None]] = None) -> tuple[np.ndarray, Batch]:
        """One rollout of `rollout` decisions per env from `obs` (N, obs_size) float32, stepping
        `venv` in lockstep; returns the next observations and the batch."""
        T, N = self.rollout, self.num_envs
        size = obs.shape[1]
        b_obs = np.zeros((T, N, size), np.float32)
        b_act = np.zeros((T, N, len(self.policy.head_sizes)), np.int64)
        b_logp = np.zeros((T, N), np.float32)
        b_val = np.zeros((T + 1, N), np.float32)
        b_rew = np.zeros((T, N), np.float32)
        b_done = np.zeros((T, N), np.float32)  # the episode ended after this decision
        b_boot = np.zeros((T, N), np.float32)  # value of the cut-off state of a truncated episode
        for t in range(T):
            x = self.obs_norm(obs, update=True)
            acts, logp, val = self.policy.act(torch.as_tensor(x))
            b_obs[t], b_act[t], b_logp[t], b_val[t] = x, acts.numpy(), logp.numpy(), val.numpy()
            obs, rew, term, trunc, infos = venv.step(acts.numpy())
            done = term | trunc
            b_rew[t] = self.reward_scale(rew, done)
            b_done[t] = done
            for i in np.flatnonzero(trunc & ~term):
                fx = torch.as_tensor(self.obs_norm(infos[i]["final_observation"][None]))
                with torch.no_grad():
                    b_boot[t, i] = self.policy.value(fx)[0].item()
            if on_episode:
                for i in np.flatnonzero(done):
                    on_episode(infos[i])
            self.decisions += N
        with torch.no_grad():
            b_val[T] = self.policy.value(torch.as_tensor(self.obs_norm(obs))).numpy()
        return obs, (b_obs, b_act, b_logp, b_val, b_rew, b_done, b_boot)

    def collect_rollout(self, venv: Any, obs: Optional[np.ndarray] = None,
                        on_episode: Optional[Callable[[dict[str, Any]], None]] = None,
                        league: Optional[dict[str, Any]] = None) -> tuple[Optional[np.ndarray], Optional[Batch]]:
        """The batch of `collect`, played by the vector's games on their own (`venv.collect`) with the
        weights of this update: the observations are normalised as they were when the rollout
        began, and the running statistics take them in afterwards, as `collect` does step by step.
        Values are computed here on what came back. `obs` is ignored (the games know where they are);
        returns the observations the games wait on and the batch. `league` (a League's draw table)
        has every episode draw its opponent from it.

        A vector whose rollouts may be lost (a cluster's) names the games that came back in
        `r.games` and those that start afresh in `r.restarted`; the batch holds the games that came,
        and is None when none did."""
        return self.finish_rollout(self.start_rollout(venv, league), on_episode)

    def start_rollout(self, venv: Any, league: Optional[dict[str, Any]] = None,
                      pool: Any = None) -> tuple[Any, np.ndarray, np.ndarray]:
        """Starts `venv.collect` with the weights and the observation statistics as they are now, on
        `pool` (an executor) when one is given, so that an update can run meanwhile; what
        `finish_rollout` takes."""
        mean, std = self.obs_norm.rms.mean.astype(np.float32), self.obs_norm.std()
        kwargs = {"league": league} if league is not None else {}
        state = policy_state(self)  # copies: an update meanwhile does not change what is played
        if pool is not None:
            return pool.submit(venv.collect, state, self.rollout, **kwargs), mean, std
        return venv.collect(state, self.rollout, **kwargs), mean, std

    def finish_rollout(self, started: tuple[Any, np.ndarray, np.ndarray],
                       on_episode: Optional[Callable[[dict[str, Any]], None]] = None
                       ) -> tuple[Optional[np.ndarray], Optional[Batch]]:
        """The observations the games wait on and the batch of a rollout `start_rollout` began. The
        batch holds no view of the vector's buffers, which its next rollout overwrites."""
        from concurrent.futures import Future
        r, mean, std = started
        if isinstance(r, Future):
            r = r.result()
        T = r.obs.shape[0]

        def normalised(x: Any) -> np.ndarray:
            return np.clip((np.asarray(x, np.float32) - mean) / std, -OBS_CLIP, OBS_CLIP)
        games = getattr(r, "games", None)
        if games is not None:
            self.reward_scale.returns[np.asarray(r.restarted, np.int64)] = 0.0  # their episodes start over
            if len(games) == 0:
                return None, None
        N = r.obs.shape[1]
        # Merged at once, the statistics are those of merging the rollout step by step.
        self.obs_norm.rms.update(r.obs.reshape(T * N, -1))
        b_obs = normalised(r.obs)
        done = r.terminated | r.truncated
        b_rew = self.reward_scale.rollout(r.rewards.astype(np.float32), done, games).astype(np.float32)
        b_val = np.zeros((T + 1, N), np.float32)
        b_boot = np.zeros((T, N), np.float32)
        cut = np.argwhere(r.truncated & ~r.terminated)
        with torch.no_grad():
            b_val[:T] = self.policy.value(torch.as_tensor(b_obs.reshape(T * N, -1))).numpy().reshape(T, N)
            b_val[T] = self.policy.value(torch.as_tensor(normalised(r.last_obs))).numpy()
            if len(cut):
                finals = torch.as_tensor(normalised(r.final_obs[cut[:, 0], cut[:, 1]]))
                b_boot[cut[:, 0], cut[:, 1]] = self.policy.value(finals).numpy()
        if on_episode:
            for _, _, info in r.episodes:
                on_episode(info)
        self.decisions += T * N
        return np.array(r.last_obs), (b_obs, np.array(r.actions), np.array(r.logp), b_val, b_rew,
                                      done.astype(np.float32), b_boot)

    def advantages(self, b_val: np.ndarray, b_rew: np.ndarray, b_done: np.ndarray,
                   b_boot: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
        """GAE advantages and returns, each (T, N) float32, of a batch's values (T + 1, N), rewards,
        done flags and cut-off values (T, N)."""
        T = b_rew.shape[0]
        adv = np.zeros_like(b_rew)
        last = np.zeros(b_rew.shape[1], np.float32)
        for t in reversed(range(T)):
            nonterminal = 1.0 - b_done[t]
            next_value = b_val[t + 1] * nonterminal + b_boot[t]
            delta = b_rew[t] + self.gamma * next_value - b_val[t]
            last = delta + self.gamma * self.lam * nonterminal * last
            adv[t] = last
        return adv, adv + b_val[:T]

    def update(self, batch: Batch) -> dict[str, float]:
        """The PPO epochs over `batch`; the last minibatch's losses, entropy and clip fraction."""
        b_obs, b_act, b_logp, b_val, b_rew, b_done, b_boot = batch
        adv, ret = self.advantages(b_val, b_rew, b_done, b_boot)
        n = adv.size
        obs = torch.as_tensor(b_obs.reshape(n, -1))
        act = torch.as_tensor(b_act.reshape(n, -1))
        old_logp = torch.as_tensor(b_logp.reshape(n))
        adv_t = torch.as_tensor(adv.reshape(n))
        ret_t = torch.as_tensor(ret.reshape(n))
        mb = max(1, n // self.minibatches)
        last: Any = None
        # One thread: the critic's half of the loss could run beside the actor's (their weights are
        # apart), but the system's single-threaded BLAS may not be called from two threads at once.
        for _ in range(self.epochs):
            order = torch.as_tensor(self.rng.permutation(n))
            for s in range(0, n, mb):
                idx = order[s:s + mb]
                logp, entropy, value = self.policy.evaluate(obs[idx], act[idx])
                a = adv_t[idx]
                if len(idx) > 1:
                    std, mean = torch.std_mean(a)
                    a = (a - mean) / (std + 1e-8)
                ratio = torch.exp(logp - old_logp[idx])
                pg = -torch.min(ratio * a, torch.clamp(ratio, 1 - self.clip, 1 + self.clip) * a).mean()
                vloss = 0.5 * ((value - ret_t[idx]) ** 2).mean()
                ent = entropy.mean()
                loss = pg + self.value_coef * vloss - self.entropy * ent
                self.grads.zero_()
                loss.backward()
                self._clip_gradient(0.5)
                self._adam_step()
                last = (pg, vloss, ent, ratio)
        self.updates += 1
        # The figures of the last minibatch, as the log line shows them: read once, not per minibatch.
        pg, vloss, ent, ratio = last
        with torch.no_grad():
            clipped = ((ratio - 1).abs() > self.clip).float().mean()
        return {"policy_loss": pg.item(), "value_loss": vloss.item(), "entropy": ent.item(),
                "clip_fraction": clipped.item()}

    def _adam_step(self) -> None:
        """torch's Adam (no weight decay, no amsgrad), on the buffers of all weights at once."""
        g = self.opt.param_groups[0]
        lr, (b1, b2), eps = g["lr"], g["betas"], g["eps"]
        self.adam_t += 1
        with torch.no_grad():
            self.adam_m.mul_(b1).add_(self.grads, alpha=1 - b1)
            self.adam_v.mul_(b2).addcmul_(self.grads, self.grads, value=1 - b2)
            denom = (self.adam_v.sqrt() / (1 - b2 ** self.adam_t) ** 0.5).add_(eps)
            self.weights.addcdiv_(self.adam_m, denom, value=-lr / (1 - b1 ** self.adam_t))

    def _opt_state(self) -> dict[str, Any]:
        """The optimiser's state as torch's Adam keeps it, for a checkpoint."""
        if self.adam_t:
            at = 0
            for p in self.params:
                k = p.numel()
                self.opt.state[p] = {"step": torch.tensor(float(self.adam_t)),
                                     "exp_avg": self.adam_m[at:at + k].view_as(p).clone(),
                                     "exp_avg_sq": self.adam_v[at:at + k].view_as(p).clone()}
                at += k
        return self.opt.state_dict()

    def _load_opt_state(self, state: dict[str, Any]) -> None:
        self.opt.load_state_dict(state)
        self.adam_m.zero_()
        self.adam_v.zero_()
        self.adam_t = 0
        at = 0
        for p in self.params:
            k = p.numel()
            own = self.opt.state.get(p)
            if own:
                self.adam_m[at:at + k].copy_(own["exp_avg"].reshape(-1))
                self.adam_v[at:at + k].copy_(own["exp_avg_sq"].reshape(-1))
                self.adam_t = int(float(own["step"]))
            at += k

    def _clip_gradient(self, most: float) -> None:
        """Scales the gradient down to the norm `most` where it is longer (the whole network's norm)."""
        norm = torch.linalg.vector_norm(self.grads)
        self.grads.mul_(torch.clamp(most / (norm + 1e-6), max=1.0))

    def state(self) -> dict[str, Any]:
        """Everything a checkpoint holds."""
        return {"policy": self.policy.state_dict(), "optimizer": self._opt_state(),
                "obs_norm": self.obs_norm.rms.state(), "reward_scale": self.reward_scale.rms.state(),
                "decisions": self.decisions, "updates": self.updates, "obs_size": self.policy.obs_size,
                "heads": self.policy.head_sizes, "hidden": self.policy.hidden, "saved": time.time()}

    def load(self, s: dict[str, Any]) -> None:
        """Takes back a checkpoint's `state`."""

        self.policy.load_state_dict(s["policy"])
        self._load_opt_state(s["optimizer"])
        self.obs_norm.rms.load(s["obs_norm"])
        self.reward_scale.rms.load(s["reward_scale"])
        self.decisions, self.updates = s["decisions"], s["updates"]
