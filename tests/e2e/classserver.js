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

module.exports = {ClassServer};
