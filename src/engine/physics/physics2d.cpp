// The collision module: a table of enabled colliders with their world shapes, a dynamic AABB tree
// over them for the broadphase, and the exact narrowphase of geometry2d for every candidate.
// Objects move by setting their transforms directly and nothing tells the module, so before every
// query and trigger pass each entry compares what its shape was made from (the local transforms up
// its chain of parents, its offset, size, layer, trigger flag and body) with the scene as it is now;
// only an entry where something differs recomputes its shape, bounds and tree proxy.
#include "engine/physics/physics2d.h"

#include "engine/core/game_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <box2d/b2_collision.h>
#include <box2d/b2_dynamic_tree.h>

#include "engine/core/log.h"
#include "engine/physics/internal/body_generation.h"
#include "engine/physics/internal/geometry2d.h"
#include "engine/scene/layers.h"
#include "engine/scene/project_settings.h"

namespace tovek {

using physics::DVec;
using physics::Shape;

namespace {

// Casts longer than this are cut to it, so that swept bounds stay finite.
constexpr double kMaxCastDistance = 1e6;
// Up to this many colliders a query tests every one's bounds in turn, which beats walking the tree.
constexpr size_t kScanUpTo = 48;
// Bounds are widened by this before they go to the float tree, so that rounding can never drop a
// pair that touches exactly; the narrowphase decides.
constexpr float kBoundsPad = 1e-3f;

DVec ToD(Vec2 v) {
    return {v.x, v.y};
}
Vec2 ToF(DVec v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y)};
}

bool Finite(const Shape& s) {
    return std::isfinite(s.center.x) && std::isfinite(s.center.y) && std::isfinite(s.half[0]) &&
           std::isfinite(s.half[1]) && std::isfinite(s.radius) && std::isfinite(s.axis[0].x) &&
           std::isfinite(s.axis[0].y);
}

Shape ComputeShape(const Collider2D& c) {
    Affine2 m = c.object().LocalToWorld();
    DVec col0{m.m00, m.m10}, col1{m.m01, m.m11};
    double sx = physics::Length(col0), sy = physics::Length(col1);
    DVec center = ToD(m.Apply(c.offset));
    if (c.IsBox()) {
        const Vec2 size = static_cast<const BoxCollider2D&>(c).size;
        return Shape::Box(center, col0, 0.5 * sx * std::fabs(size.x), 0.5 * sy * std::fabs(size.y));
    }
    const float radius = static_cast<const CircleCollider2D&>(c).radius;
    return Shape::Circle(center, std::max(sx, sy) * std::fabs(radius));
}

b2AABB Pad(DVec lo, DVec hi) {
    b2AABB box;
    box.lowerBound.Set(static_cast<float>(lo.x) - kBoundsPad, static_cast<float>(lo.y) - kBoundsPad);
    box.upperBound.Set(static_cast<float>(hi.x) + kBoundsPad, static_cast<float>(hi.y) + kBoundsPad);
    return box;
}

b2AABB Bounds(const Shape& s) {
    DVec lo, hi;
    s.Bounds(lo, hi);
    return Pad(lo, hi);
}

// The same answer as b2TestOverlap (x - y > 0 exactly when x > y, NaN either way false), in plain
// comparisons: the scans ask it of every collider.
bool BoxesOverlap(const b2AABB& a, const b2AABB& b) {
    return !(b.lowerBound.x > a.upperBound.x || b.lowerBound.y > a.upperBound.y || a.lowerBound.x > b.upperBound.x ||
             a.lowerBound.y > b.upperBound.y);
}

bool InMask(int layer, uint32_t mask) {
    return layer >= 0 && layer < 32 && ((mask >> layer) & 1u) != 0;
}

/// The collision matrix from the project settings: row L = the layers L collides with. Built once
/// per settings load (the names in it resolve through the layers that load publishes).
struct LayerMatrix {
    uint32_t rows[32];
    uint64_t builtFor = ~0ull;
};
const uint32_t* Matrix() {
    LayerMatrix& m = GameContext::Current().Get<LayerMatrix>();
    uint32_t* matrix = m.rows;
    uint64_t& builtFor = m.builtFor;
    if (builtFor != ProjectSettings::LoadCount()) {
        builtFor = ProjectSettings::LoadCount();
        for (int i = 0; i < 32; ++i) matrix[i] = ~0u;
        for (const auto& [first, second] : ProjectSettings::Get().ignoredCollisions) {
            int a = Layers::NameToLayer(first), b = Layers::NameToLayer(second);
            if (a < 0 || b < 0 || a >= 32 || b >= 32) continue;
            matrix[a] &= ~(1u << b);
            matrix[b] &= ~(1u << a);
        }
    }
    return matrix;
}

/// The size a collider's shape is made from: a box's size, or a circle's radius in x.
Vec2 Extent(const Collider2D& c, bool isBox) {
    return isBox ? static_cast<const BoxCollider2D&>(c).size
                 : Vec2{static_cast<const CircleCollider2D&>(c).radius, 0.f};
}

// Transforms compare bit for bit: a NaN that stays put is no change, and any real write is. Every
// query compares every entry's chain, so this is word by word rather than a call to memcmp.
bool SameTransform(const LocalTransform& a, const LocalTransform& b) {
    constexpr size_t kWords = sizeof(LocalTransform) / sizeof(uint64_t);
    static_assert(kWords * sizeof(uint64_t) == sizeof(LocalTransform));
    uint64_t x[kWords], y[kWords];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    uint64_t diff = 0;
    for (size_t i = 0; i < kWords; ++i) diff |= x[i] ^ y[i];
    return diff == 0;
}
bool SameVec(Vec2 a, Vec2 b) {
    uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

uint64_t PairKey(int32_t a, int32_t b) {
    uint32_t lo = static_cast<uint32_t>(std::min(a, b)), hi = static_cast<uint32_t>(std::max(a, b));
    return (static_cast<uint64_t>(lo) << 32) | hi;
}

}  // namespace

struct Physics2D::Impl {
    explicit Impl(World& w) : world(w) {
        entries.reserve(64);
        candidates.reserve(64);
        hits.reserve(64);
        found.reserve(64);
        pairs.reserve(64);
        nextPairs.reserve(64);
        begins.reserve(32);
    }

    struct Entry {
        Collider2D* collider = nullptr;
        int32_t id = 0;
        int proxy = -1;
        bool proxyMoved = false;  ///< the tree still has the bounds before the last remake
        Shape shape;
        b2AABB aabb{};
        int layer = 0;
        bool trigger = false;
        bool live = true;  ///< simulated body (or none) and a finite shape
        bool warnedNonFinite = false;
        Body2D* body = nullptr;
        const void* bodyKey = nullptr;  ///< colliders sharing it never meet: the body, or the object
        // The body lookup walks the hierarchy and casts types; it is redone only when a body was
        // made or freed, the chain of parents changed, or the found body was destroyed.
        Ref<Body2D> bodyRef;
        uint64_t bodyGeneration = ~0ull;
        uintptr_t parentChain = 0;
        bool bodySimulated = true;
        bool isBox = true;  ///< a collider's kind never changes
        // What the shape was made from. The objects are only compared, never dereferenced: one of
        // them may be gone by the next query, and then the live chain differs from this one.
        static constexpr int kChainDepth = 6;
        const Object* chain[kChainDepth]{};
        LocalTransform chainLocal[kChainDepth];
        int chainLength = -1;  ///< -1: never made, or a chain too deep to keep (remade every time)
        Vec2 offset{};
        Vec2 extent{};
    };
    struct Hit {
        CastHit2D hit;
        double distance;
        int32_t id;
    };
    struct Found {
        Collider2D* collider;
        double distance;
        int32_t id;
    };
    struct Pair {
        uint64_t key;
        Ref<Collider2D> a, b;  ///< a has the lower instance id
    };

    World& world;
    b2DynamicTree tree;
    std::vector<Entry> entries;
    std::vector<int> candidates;
    std::vector<Hit> hits;
    std::vector<Found> found;
    std::vector<Pair> pairs;      ///< overlapping at the last pass, sorted by key
    std::vector<Pair> nextPairs;  ///< being gathered by the current pass
    std::vector<Pair> begins;     ///< pairs of the current pass to report
    bool proxiesMoved = false;    ///< some entry's proxy waits for its new bounds

    // b2DynamicTree::Query callback.
    bool QueryCallback(int32 proxyId) {
        candidates.push_back(static_cast<Collider2D*>(tree.GetUserData(proxyId))->entry_);
        return true;
    }
    void Query(const b2AABB& box) {
        candidates.clear();
        if (entries.size() <= kScanUpTo) {
            for (int i = 0; i < static_cast<int>(entries.size()); ++i)
                if (BoxesOverlap(entries[i].aabb, box)) candidates.push_back(i);
        } else {
            MoveProxies();
            tree.Query(this, box);
        }
        SortCandidates();
    }
    /// The candidates of a query that may report only the colliders `accept` takes (on what they
    /// are now), bringing those up to date on the way: one pass over a table small enough to scan.
    template <class Accept>
    void SyncAndQuery(const b2AABB& box, Accept&& accept) {
        candidates.clear();
        if (entries.size() > kScanUpTo) {
            for (Entry& e : entries)
                if (accept(*e.collider) && Stale(e)) SyncEntry(e);
            MoveProxies();
            tree.Query(this, box);
        } else {
            for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
                Entry& e = entries[static_cast<size_t>(i)];
                if (!accept(*e.collider)) continue;
                if (Stale(e)) SyncEntry(e);
                if (BoxesOverlap(e.aabb, box)) candidates.push_back(i);
            }
        }
        SortCandidates();
    }
    void SortCandidates() {
        // The tree's order depends on its history; results must not. Most queries find none or one,
        // and the scan finds the table's colliders mostly in id order already.
        if (candidates.size() < 2) return;
        auto byId = [this](int x, int y) { return entries[x].id < entries[y].id; };
        if (!std::is_sorted(candidates.begin(), candidates.end(), byId))
            std::sort(candidates.begin(), candidates.end(), byId);
    }

    /// Whether anything the entry's shape, flags or body were made from has changed since.
    static bool Stale(const Entry& e) {
        const Collider2D& c = *e.collider;
        const Object& object = c.object();
        if (e.chainLength < 0 || c.isTrigger != e.trigger || object.layer != e.layer || !SameVec(c.offset, e.offset) ||
            !SameVec(Extent(c, e.isBox), e.extent))
            return true;
        int k = 0;
        for (const Object* o = &object; o; o = o->parent(), ++k)
            if (k == e.chainLength || e.chain[k] != o || !SameTransform(e.chainLocal[k], o->local)) return true;
        if (k != e.chainLength) return true;
        // A body's destruction changes the generation at once, so a body still found is alive.
        if (e.bodyGeneration != physics::BodyGeneration()) return true;
        return e.body && e.body->simulated != e.bodySimulated;
    }

    void Remember(Entry& e) {
        const Collider2D& c = *e.collider;
        e.offset = c.offset;
        e.extent = Extent(c, e.isBox);
        e.bodySimulated = e.body ? e.body->simulated : true;
        int k = 0;
        for (const Object* o = &c.object(); o; o = o->parent(), ++k) {
            if (k == Entry::kChainDepth) {
                e.chainLength = -1;
                return;
            }
            e.chain[k] = o;
            e.chainLocal[k] = o->local;
        }
        e.chainLength = k;
    }

    void SyncEntry(Entry& e) {
        Collider2D& c = *e.collider;
        e.shape = ComputeShape(c);
        e.layer = c.object().layer;
        e.trigger = c.isTrigger;
        uintptr_t chain = 0;
        for (const Object* o = c.object().parent(); o; o = o->parent())
            chain = chain * 1000003u ^ reinterpret_cast<uintptr_t>(o);
        if (e.bodyGeneration != physics::BodyGeneration() || e.parentChain != chain || (e.body && !e.bodyRef)) {
            e.body = c.attachedRigidbody();
            e.bodyRef = e.body;
            e.bodyGeneration = physics::BodyGeneration();
            e.parentChain = chain;
        }
        e.bodyKey = e.body ? static_cast<const void*>(e.body) : static_cast<const void*>(&c.object());
        bool finite = Finite(e.shape);
        e.live = finite && (!e.body || e.body->simulated);
        if (!finite) {
            if (!e.warnedNonFinite)
                Log::Warning(c.Describe() +
                                 ": its position, scale or size is not a finite number; it takes part in no "
                                 "collision until it is",
                             &c.object());
            e.warnedNonFinite = true;
            e.shape = Shape::Circle({0, 0}, 0);
        } else {
            e.warnedNonFinite = false;
        }
        e.aabb = Bounds(e.shape);
        // The tree serves only tables too big to scan; until one is, the bounds wait in the entry.
        if (e.proxy >= 0) e.proxyMoved = proxiesMoved = true;
        Remember(e);
    }
    void MoveProxies() {
        if (!proxiesMoved) return;
        proxiesMoved = false;
        for (Entry& e : entries)
            if (e.proxyMoved) {
                tree.MoveProxy(e.proxy, e.aabb, b2Vec2(0.f, 0.f));
                e.proxyMoved = false;
            }
    }
    void Sync() {
        for (Entry& e : entries)
            if (Stale(e)) SyncEntry(e);
    }
    void SyncIfStale(Entry& e) {
        if (Stale(e)) SyncEntry(e);
    }

    static bool AcceptsNow(const QueryFilter2D& f, const Collider2D& c) {
        if (!f.useTriggers && c.isTrigger) return false;
        return !f.useLayerMask || InMask(c.object().layer, f.layerMask);
    }
    /// For an entry that passes `AcceptsNow` its copies are up to date; one that does not may be
    /// stale, and is refused on what the collider is now.
    static bool Accepts(const QueryFilter2D& f, const Entry& e) { return AcceptsNow(f, *e.collider); }

    void Notify(Collider2D& self, Collider2D& other, Physics2D* owner) {
        Ref<Collider2D> selfRef(&self), otherRef(&other);
        Ref<Object> objectRef(&self.object());
        Object& object = self.object();
        // Index walk: a callback may add components to the object.
        for (size_t k = 0; k < object.components().size(); ++k) {
            Component* comp = object.components()[k].get();
            if (!comp->IsAlive() || !comp->IsActiveAndEnabled() || comp->state() == ComponentState::Constructed)
                continue;
            world.SafeCall(comp, "onTriggerEnter", [&] { comp->onTriggerEnter(other); });
            // Once either collider is gone or disabled the contact is over: tell nobody else.
            if (!selfRef || !otherRef || !objectRef || self.physics_ != owner || other.physics_ != owner) return;
        }
    }
};

Physics2D::Physics2D(World& world) : impl_(std::make_unique<Impl>(world)) {}

Physics2D::~Physics2D() {
    for (auto& e : impl_->entries) {
        e.collider->physics_ = nullptr;
        e.collider->entry_ = -1;
    }
}

Vec2 Physics2D::gravity() {
    return ProjectSettings::Get().gravity;
}

uint32_t Physics2D::GetLayerCollisionMask(int layer) {
    if (layer < 0 || layer >= 32) return 0;
    return Matrix()[layer];
}

bool Physics2D::GetIgnoreLayerCollision(int a, int b) {
    if (a < 0 || a >= 32 || b < 0 || b >= 32) return true;
    return !InMask(b, GetLayerCollisionMask(a));
}

int Physics2D::OverlapCircle(Vec2 point, float radius, uint32_t layerMask, Collider2D** results, int capacity) {
    World* w = World::Current();
    if (!w) return 0;
    return w->GetModule<Physics2D>().QueryCircle(point, radius, layerMask, results, capacity);
}

int Physics2D::ColliderCount() const {
    return static_cast<int>(impl_->entries.size());
}

void Physics2D::Register(Collider2D& c) {
    if (c.physics_) return;
    Impl& m = *impl_;
    Impl::Entry e;
    e.collider = &c;
    e.isBox = c.IsBox();
    e.id = c.GetInstanceID();
    c.physics_ = this;
    c.entry_ = static_cast<int>(m.entries.size());
    m.entries.push_back(e);
    Impl::Entry& added = m.entries.back();
    m.SyncEntry(added);
    added.proxy = m.tree.CreateProxy(added.aabb, &c);
}

void Physics2D::Unregister(Collider2D& c) {
    if (c.physics_ != this) return;
    Impl& m = *impl_;
    int i = c.entry_;
    int32_t id = m.entries[i].id;
    m.tree.DestroyProxy(m.entries[i].proxy);
    if (i != static_cast<int>(m.entries.size()) - 1) {
        m.entries[i] = m.entries.back();
        m.entries[i].collider->entry_ = i;
    }
    m.entries.pop_back();
    c.physics_ = nullptr;
    c.entry_ = -1;
    // Its contacts end here, so that enabling it again reports them anew.
    std::erase_if(m.pairs, [id](const Impl::Pair& p) {
        return static_cast<int32_t>(p.key >> 32) == id || static_cast<int32_t>(p.key & 0xffffffffu) == id;
    });
}

int Physics2D::CastShapes(const Collider2D* single, const Body2D* body, Vec2 direction, const QueryFilter2D& filter,
                          CastHit2D* results, int capacity, float distance) {
    if (!results || capacity <= 0) return 0;
    Impl& m = *impl_;
    // A query remakes only the entries it may report, judged by the collider's flags and layer as they
    // are now (the ones a remake would take): the others are turned away unseen.
    auto accept = [&filter](const Collider2D& c) { return Impl::AcceptsNow(filter, c); };
    if (single) {
        m.SyncIfStale(m.entries[single->entry_]);
    } else {
        m.Sync();  // the body's colliders are known from their entries
    }
    double maxDistance = distance > 0 ? std::min(static_cast<double>(distance), kMaxCastDistance) : 0.0;  // NaN -> 0
    DVec dir = ToD(direction);
    double len = physics::Length(dir);
    dir = len > 1e-12 && std::isfinite(len) ? dir * (1.0 / len) : DVec{};
    m.hits.clear();

    auto castOne = [&](int casterIndex) {
        const Impl::Entry& caster = m.entries[casterIndex];
        if (!caster.live) return;
        DVec lo, hi;
        caster.shape.Bounds(lo, hi);
        DVec sweep = dir * maxDistance;
        DVec slo{lo.x + std::min(0.0, sweep.x), lo.y + std::min(0.0, sweep.y)};
        DVec shi{hi.x + std::max(0.0, sweep.x), hi.y + std::max(0.0, sweep.y)};
        if (single)
            m.SyncAndQuery(Pad(slo, shi), accept);
        else
            m.Query(Pad(slo, shi));
        for (int j : m.candidates) {
            const Impl::Entry& other = m.entries[j];
            if (!other.live || other.bodyKey == caster.bodyKey || !Impl::Accepts(filter, other)) continue;
            physics::CastResult r = physics::ShapeCast(caster.shape, dir, maxDistance, other.shape);
            if (!r.hit) continue;
            Impl::Hit h;
            h.distance = r.distance;
            h.id = other.id;
            h.hit.point = ToF(r.point);
            h.hit.normal = ToF(r.normal);
            h.hit.distance = static_cast<float>(r.distance);
            h.hit.fraction = std::isfinite(distance) && distance > 0 ? static_cast<float>(r.distance / distance) : 0.f;
            h.hit.collider = other.collider;
            h.hit.rigidbody = other.body;
            m.hits.push_back(h);
        }
    };

    if (single) {
        castOne(single->entry_);
    } else {
        for (int i = 0; i < static_cast<int>(m.entries.size()); ++i)
            if (m.entries[i].body == body) castOne(i);
        // Several colliders of the body may meet the same collider: keep its nearest hit.
        if (m.hits.size() > 1)
            std::sort(m.hits.begin(), m.hits.end(), [](const Impl::Hit& x, const Impl::Hit& y) {
                return x.id != y.id ? x.id < y.id : x.distance < y.distance;
            });
        m.hits.erase(std::unique(m.hits.begin(), m.hits.end(),
                                 [](const Impl::Hit& x, const Impl::Hit& y) { return x.id == y.id; }),
                     m.hits.end());
    }
    if (m.hits.size() > 1)
        std::sort(m.hits.begin(), m.hits.end(), [](const Impl::Hit& x, const Impl::Hit& y) {
            return x.distance != y.distance ? x.distance < y.distance : x.id < y.id;
        });
    int n = std::min(capacity, static_cast<int>(m.hits.size()));
    for (int i = 0; i < n; ++i) results[i] = m.hits[i].hit;
    return n;
}

int Physics2D::OverlapCollider(const Collider2D& c, const QueryFilter2D& filter, Collider2D** results, int capacity) {
    if (!results || capacity <= 0) return 0;
    Impl& m = *impl_;
    m.SyncIfStale(m.entries[c.entry_]);
    const Impl::Entry& self = m.entries[c.entry_];
    if (!self.live) return 0;
    m.found.clear();
    m.SyncAndQuery(self.aabb, [&filter](const Collider2D& other) { return Impl::AcceptsNow(filter, other); });
    for (int j : m.candidates) {
        const Impl::Entry& other = m.entries[j];
        if (!other.live || other.bodyKey == self.bodyKey || !Impl::Accepts(filter, other)) continue;
        if (!physics::ShapesMeet(self.shape, other.shape, true)) continue;
        double d = physics::ShapeDistance(self.shape, other.shape).distance;
        m.found.push_back({other.collider, d, other.id});
    }
    if (m.found.size() > 1)
        std::sort(m.found.begin(), m.found.end(), [](const Impl::Found& x, const Impl::Found& y) {
            return x.distance != y.distance ? x.distance < y.distance : x.id < y.id;
        });
    int n = std::min(capacity, static_cast<int>(m.found.size()));
    for (int i = 0; i < n; ++i) results[i] = m.found[i].collider;
    return n;
}

int Physics2D::QueryCircle(Vec2 point, float radius, uint32_t layerMask, Collider2D** results, int capacity) {
    if (!results || capacity <= 0) return 0;
    Shape circle = Shape::Circle(ToD(point), radius);
    if (!Finite(circle)) return 0;
    Impl& m = *impl_;
    m.found.clear();
    m.SyncAndQuery(Bounds(circle),
                   [layerMask](const Collider2D& other) { return InMask(other.object().layer, layerMask); });
    for (int j : m.candidates) {
        const Impl::Entry& other = m.entries[j];
        // Judged on the layer as it is now: an entry off the mask may not have been remade.
        if (!InMask(other.collider->object().layer, layerMask) || !other.live) continue;
        double d = physics::ShapeDistance(circle, other.shape).distance;
        if (d <= 0) m.found.push_back({other.collider, d, other.id});
    }
    if (m.found.size() > 1)
        std::sort(m.found.begin(), m.found.end(), [](const Impl::Found& x, const Impl::Found& y) {
            return x.distance != y.distance ? x.distance < y.distance : x.id < y.id;
        });
    int n = std::min(capacity, static_cast<int>(m.found.size()));
    for (int i = 0; i < n; ++i) results[i] = m.found[i].collider;
    return n;
}

void Physics2D::PostFixedStep(World&) {
    Impl& m = *impl_;
    if (m.entries.empty() && m.pairs.empty()) return;
    m.Sync();
    const uint32_t* matrix = Matrix();
    m.nextPairs.clear();
    for (int i = 0; i < static_cast<int>(m.entries.size()); ++i) {
        const Impl::Entry& trigger = m.entries[i];
        if (!trigger.trigger || !trigger.live) continue;
        m.Query(trigger.aabb);
        for (int j : m.candidates) {
            const Impl::Entry& other = m.entries[j];
            if (j == i || !other.live || other.bodyKey == trigger.bodyKey) continue;
            // Two triggers find each other; the one with the lower id records the pair.
            if (other.trigger && other.id < trigger.id) continue;
            if (trigger.layer < 0 || trigger.layer >= 32 || !InMask(other.layer, matrix[trigger.layer])) continue;
            if (!physics::ShapesMeet(trigger.shape, other.shape, false)) continue;
            Impl::Pair p;
            p.key = PairKey(trigger.id, other.id);
            bool triggerFirst = trigger.id < other.id;
            p.a = triggerFirst ? trigger.collider : other.collider;
            p.b = triggerFirst ? other.collider : trigger.collider;
            m.nextPairs.push_back(std::move(p));
        }
    }
    std::sort(m.nextPairs.begin(), m.nextPairs.end(),
              [](const Impl::Pair& x, const Impl::Pair& y) { return x.key < y.key; });

    // Pairs that overlap now and did not at the last pass began in this step.
    m.begins.clear();
    size_t old = 0;
    for (const Impl::Pair& p : m.nextPairs) {
        while (old < m.pairs.size() && m.pairs[old].key < p.key) ++old;
        if (old < m.pairs.size() && m.pairs[old].key == p.key) continue;
        m.begins.push_back(p);
    }
    m.pairs.swap(m.nextPairs);

    for (size_t i = 0; i < m.begins.size(); ++i) {
        Collider2D* a = m.begins[i].a.Get();
        Collider2D* b = m.begins[i].b.Get();
        if (!a || !b || a->physics_ != this || b->physics_ != this) continue;
        m.Notify(*a, *b, this);
        a = m.begins[i].a.Get();
        b = m.begins[i].b.Get();
        if (!a || !b || a->physics_ != this || b->physics_ != this) continue;
        m.Notify(*b, *a, this);
    }
    m.begins.clear();
}

void Physics2D::CollectDebugShapes(std::vector<DebugShape>& out) const {
    out.clear();
    for (const Impl::Entry& e : impl_->entries) {
        Shape s = ComputeShape(*e.collider);
        DebugShape d;
        d.kind = s.kind == Shape::Kind::Box ? DebugShape::Kind::Box : DebugShape::Kind::Circle;
        d.center = ToF(s.center);
        d.radius = static_cast<float>(s.radius);
        if (s.kind == Shape::Kind::Box) {
            DVec corners[4];
            s.Corners(corners);
            for (int k = 0; k < 4; ++k) d.corners[k] = ToF(corners[k]);
        }
        d.isTrigger = e.collider->isTrigger;
        d.layer = e.collider->object().layer;
        d.collider = e.collider;
        out.push_back(d);
    }
}

// ---------------------------------------------------------------------------------------------
// Collider2D operations that need the geometry.

ColliderDistance2D Collider2D::Distance(const Collider2D& other) const {
    ColliderDistance2D out;
    if (!physics_ || !other.physics_) return out;
    Shape a = ComputeShape(*this), b = ComputeShape(other);
    if (!Finite(a) || !Finite(b)) return out;
    physics::DistanceResult r = physics::ShapeDistance(a, b);
    out.distance = static_cast<float>(r.distance);
    out.normal = ToF(r.normal);
    out.pointA = ToF(r.pointA);
    out.pointB = ToF(r.pointB);
    out.isValid = true;
    return out;
}

Rect Collider2D::WorldBounds() const {
    DVec lo, hi;
    ComputeShape(*this).Bounds(lo, hi);
    return Rect{static_cast<float>(lo.x), static_cast<float>(lo.y), static_cast<float>(hi.x - lo.x),
                static_cast<float>(hi.y - lo.y)};
}

}  // namespace tovek
