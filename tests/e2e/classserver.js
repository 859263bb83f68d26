// A class server of its own for the browser tests: a temp data folder, the class made with the
// server's commands, the server on a free port of 127.0.0.1 serving the built site; the scene rows
// it holds read back through its CSV export.
'use strict';
const {spawn, spawnSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

class ClassServer {
  // program: spellpondervat-server; site: the built web site.
  constructor(program, site) {
    this.program = program;
    this.site = site;
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'spellpondervat-class-'));
    this.data = path.join(this.dir, 'data');
  }

  // One of the server's commands on the data folder; its output, or a failure with what it said.
  command(...args) {
    const done = spawnSync(this.program, ['--data', this.data, ...args], {encoding: 'utf8'});
    if (done.status !== 0) throw new Error(`spellpondervat-server ${args.join(' ')}: ${done.stderr}${done.stdout}`);
    return done.stdout;
  }

  // Resolves to the server's URL once it listens; port 0 picks a free one.
  start(port = 0) {
    this.proc = spawn(this.program, ['--data', this.data, '--listen', `127.0.0.1:${port}`, '--site', this.site],
                      {stdio: ['ignore', 'pipe', 'pipe']});
    this.log = '';
    this.proc.stderr.on('data', chunk => { this.log += chunk; });
    return new Promise((resolve, reject) => {
      let seen = '';
      this.proc.on('exit', code => reject(new Error(`the server ended with ${code}: ${this.log}`)));
      this.proc.stdout.on('data', chunk => {
        seen += chunk;
        const found = /listening on (http:\/\/127\.0\.0\.1:(\d+)\/)/.exec(seen);
        if (found) {
          this.url = found[1];
          this.port = Number(found[2]);
          resolve(this.url);
        }
      });
    });
  }

  stop() {
    if (!this.proc || this.proc.exitCode !== null) return Promise.resolve();
    this.proc.removeAllListeners('exit');
    const ended = new Promise(resolve => this.proc.once('exit', resolve));
    this.proc.kill('SIGTERM');
    return ended;
  }

  // Every scene row the server holds, as objects of the CSV's columns.
  rows() {
    const lines = this.command('export', '--csv', '-').trim().split('\r\n');
    const cells = line => line.split(',').map(cell => cell.replace(/^"(.*)"$/, '$1'));
    const names = cells(lines[0]);
    return lines.slice(1).map(line => Object.fromEntries(cells(line).map((cell, i) => [names[i], cell])));
  }

  remove() { fs.rmSync(this.dir, {recursive: true, force: true}); }
}

// A pack zip made from the content folder in which every prisoner asks only "quiz" (a word the
// bundled content lacks, said by one of its recordings): a game of it has one prisoner scene.
const packer = `
import json, os, sys, zipfile
content, out = sys.argv[1:]
words = json.load(open(os.path.join(content, "words.json")))
for p in words["prisoner"]:
    p["words"] = [{"word": "quiz", "sound": "words/cat.ogg", "repeat": "words/cat-again.ogg"}]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, names in os.walk(content):
        for name in names:
            rel = os.path.relpath(os.path.join(folder, name), content)
            if rel != "words.json" and not rel.startswith("wordlist"):
                z.write(os.path.join(folder, name), rel)
    z.writestr("words.json", json.dumps(words))
`;
function quizPack(content, out) {
  const made = spawnSync('python3', ['-c', packer, content, out], {encoding: 'utf8'});
  if (made.status !== 0) throw new Error(`making the pack: ${made.stderr}`);
  return out;
}

module.exports = {ClassServer, quizPack};
