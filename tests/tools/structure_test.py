"""tools/structure on small trees: what it calls a back arrow or an internal include, and its exit status."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, 'tools', 'structure')

LAYERS = {
    'layers': ['engine', 'game'],
    'folders': {'engine': ['core', 'scene'], 'game': ['fighter', 'match']},
    'internal': ['internal'],
    'pending': [],
}


class Tree:
    def __init__(self, files, layers=None):
        self.dir = tempfile.TemporaryDirectory()
        for rel, text in files.items():
            path = os.path.join(self.dir.name, 'src', rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        self.config = os.path.join(self.dir.name, 'layers.json')
        with open(self.config, 'w') as f:
            json.dump(layers or LAYERS, f)

    def run(self, *args):
        return subprocess.run([sys.executable, TOOL, '--root', self.dir.name, '--config', self.config, *args],
                              capture_output=True, text=True)


def inc(*names):
    return ''.join(f'#include "{n}"\n' for n in names)


class StructureTest(unittest.TestCase):
    def test_includes_down_the_order_hold(self):
        tree = Tree({'engine/core/log.h': '', 'engine/scene/object.h': inc('engine/core/log.h'),
                     'game/match/rules.cpp': inc('game/fighter/player.h', 'engine/scene/object.h'),
                     'game/fighter/player.h': inc('engine/core/log.h')})
        r = tree.run()
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn('src/game: 2 parts, 1 arrows, 0 back up', r.stdout)
        self.assertIn('structure: held', r.stdout)

    def test_a_folder_including_a_later_one_runs_back_up_and_names_the_line(self):
        tree = Tree({'engine/core/log.cpp': '// names\n' + inc('engine/scene/object.h'), 'engine/scene/object.h': ''})
        r = tree.run()
        self.assertEqual(r.returncode, 1)
        self.assertIn('BACK UP: engine/core -> engine/scene', r.stdout)
        self.assertIn('src/engine/core/log.cpp:2', r.stdout)

    def test_a_lower_layer_including_a_higher_one_runs_back_up(self):
        tree = Tree({'engine/core/log.cpp': inc('game/fighter/player.h'), 'game/fighter/player.h': ''})
        r = tree.run()
        self.assertEqual(r.returncode, 1)
        self.assertIn('BACK UP: engine -> game', r.stdout)

    def test_internals_are_for_their_own_folder_alone(self):
        files = {'engine/scene/internal/pool.h': '', 'engine/scene/world.cpp': inc('engine/scene/internal/pool.h'),
                 'game/match/rules.cpp': inc('engine/scene/internal/pool.h')}
        r = Tree(files).run()
        self.assertEqual(r.returncode, 1)
        self.assertIn('INTERNAL: src/game/match/rules.cpp:1 includes engine/scene/internal/pool.h', r.stdout)
        self.assertNotIn('world.cpp:1 includes', r.stdout)

    def test_a_folder_with_no_place_in_the_order_fails(self):
        r = Tree({'game/lobby/room.cpp': ''}).run()
        self.assertEqual(r.returncode, 1)
        self.assertIn('UNDECLARED: game/lobby', r.stdout)

    def test_pending_arrows_pass_only_while_they_occur(self):
        layers = dict(LAYERS, pending=['engine/core -> engine/scene'])
        back = Tree({'engine/core/log.cpp': inc('engine/scene/object.h'), 'engine/scene/object.h': ''}, layers)
        self.assertEqual(back.run().returncode, 1)
        self.assertEqual(back.run('--allow-pending').returncode, 0)
        gone = Tree({'engine/core/log.cpp': '', 'engine/scene/object.h': ''}, layers)
        r = gone.run('--allow-pending')
        self.assertEqual(r.returncode, 1)
        self.assertIn('STALE: engine/core -> engine/scene', r.stdout)

    def test_the_picture_is_written(self):
        tree = Tree({'engine/core/log.cpp': inc('engine/scene/object.h'), 'engine/scene/object.h': ''})
        png = os.path.join(tree.dir.name, 'arrows.png')
        tree.run('--png', png)
        with open(png, 'rb') as f:
            self.assertEqual(f.read(8), b'\x89PNG\r\n\x1a\n')


if __name__ == '__main__':
    unittest.main()
