// A Vitest reporter that writes, for every failed test (and every file or
// suite whose hooks failed), its name, its error and the console lines it
// logged, to the file named by the reporter's "file" option or QUILLMER_FAILURE_LOG. The closing
// summary of scripts/test prints that file, so the end of a failing run shows
// what failed with the log the application wrote while it ran; passing tests'
// lines are dropped by the configs' silent: 'passed-only'.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, relative } from 'node:path';

const MAX_LOG_CHARS = 20_000;

export default class FailureLogReporter {
  constructor(options = {}) {
    this.file = options.file ?? process.env.QUILLMER_FAILURE_LOG;
    this.entries = [];
  }

  onInit(ctx) {
    this.root = ctx.config.root;
  }

  onTestCaseResult(testCase) {
    const result = testCase.result();
    if (result.state !== 'failed') return;
    this.add(`${this.where(testCase.module)} > ${testCase.fullName}`, result.errors, testCase.task.logs);
  }

  onTestSuiteResult(testSuite) {
    if (testSuite.state() === 'failed' && testSuite.errors().length) {
      this.add(`${this.where(testSuite.module)} > ${testSuite.fullName}`, testSuite.errors(), testSuite.task.logs);
    }
  }

  onTestModuleEnd(testModule) {
    if (testModule.state() === 'failed' && testModule.errors().length) {
      this.add(this.where(testModule), testModule.errors(), testModule.task.logs);
    }
  }

  onTestRunEnd(_modules, unhandledErrors) {
    for (const error of unhandledErrors ?? []) this.add('unhandled error', [error], []);
    if (!this.file) return;
    mkdirSync(dirname(this.file), { recursive: true });
    writeFileSync(this.file, this.entries.join('\n'));
  }

  where(module) {
    return this.root ? relative(this.root, module.moduleId) : module.moduleId;
  }

  add(name, errors, logs) {
    const lines = [`FAILED ${name}`];
    for (const e of errors ?? []) lines.push(`  ${String(e.message ?? e).split('\n').slice(0, 6).join('\n  ')}`);
    let log = (logs ?? []).map((l) => l.content).join('');
    if (log.length > MAX_LOG_CHARS) log = `… (${log.length - MAX_LOG_CHARS} earlier characters left out)\n${log.slice(-MAX_LOG_CHARS)}`;
    if (log.trim()) lines.push('  captured log:', ...log.trimEnd().split('\n').map((l) => `  | ${l}`));
    this.entries.push(lines.join('\n') + '\n');
  }
}
