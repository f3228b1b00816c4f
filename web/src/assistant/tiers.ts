/**
 * The three model tiers the assistant can run, in the order their cards
 * show, and how a model's size is written. Each row's download address and
 * its digest belong together: a row is changed as a pair or not at all, and
 * nothing outside this table is ever handed to the download.
 */

export type AiTier = 'lite' | 'standard' | 'max';
export type PromptFormat = 'chatml' | 'gemma3' | 'plain';

export interface AiModelTier {
  key: AiTier;
  label: string;
  modelName: string;
  /** The file's name at the model hub. */
  fileName: string;
  promptFormat: PromptFormat;
  /** Informational only: the description says the same. */
  sizeMb: number;
  minRamGb: number;
  nCtx: number;
  description: string;
  /** Where the file is downloaded from. */
  url: string;
  /**
   * The file's SHA-256, checked once the download ends; null while no digest
   * has been taken from a copy of the file (the download is then unchecked).
   */
  sha256: string | null;
}

const HUB = 'https://huggingface.co';

const hubFile = (repo: string, file: string) => `${HUB}/${repo}/resolve/main/${file}`;

export const TIER_ORDER: readonly AiTier[] = ['lite', 'standard', 'max'];

export const AI_MODEL_TIERS: Readonly<Record<AiTier, AiModelTier>> = {
  lite: {
    key: 'lite',
    label: 'Lite',
    modelName: 'Qwen2.5 1.5B',
    fileName: 'Qwen2.5-1.5B-Instruct-Q4_K_M.gguf',
    promptFormat: 'chatml',
    sizeMb: 1000,
    minRamGb: 1,
    nCtx: 4096,
    description: '~1 GB · 1 GB RAM',
    url: hubFile('bartowski/Qwen2.5-1.5B-Instruct-GGUF', 'Qwen2.5-1.5B-Instruct-Q4_K_M.gguf'),
    sha256: null,
  },
  standard: {
    key: 'standard',
    label: 'Standard',
    modelName: 'Qwen2.5 3B',
    fileName: 'Qwen2.5-3B-Instruct-Q4_K_M.gguf',
    promptFormat: 'chatml',
    sizeMb: 2000,
    minRamGb: 3,
    nCtx: 4096,
    description: '~2 GB · 3 GB RAM',
    url: hubFile('bartowski/Qwen2.5-3B-Instruct-GGUF', 'Qwen2.5-3B-Instruct-Q4_K_M.gguf'),
    sha256: null,
  },
  max: {
    key: 'max',
    label: 'Max',
    modelName: 'Qwen2.5 7B',
    fileName: 'Qwen2.5-7B-Instruct-Q4_K_M.gguf',
    promptFormat: 'chatml',
    sizeMb: 4700,
    minRamGb: 6,
    nCtx: 8192,
    description: '~4.7 GB · 6 GB RAM',
    url: hubFile('bartowski/Qwen2.5-7B-Instruct-GGUF', 'Qwen2.5-7B-Instruct-Q4_K_M.gguf'),
    sha256: null,
  },
};

/** The row of a tier name; null for anything that is not one of the three. */
export function tierRow(tier: unknown): AiModelTier | null {
  return typeof tier === 'string' && (TIER_ORDER as readonly string[]).includes(tier) ? AI_MODEL_TIERS[tier as AiTier] : null;
}

/** A byte count as the cards show it: "0 B", one decimal in MB below a GB, two decimals in GB from there. */
export function formatModelSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const gb = bytes / 1024 ** 3;
  if (gb >= 1) return `${gb.toFixed(2)} GB`;
  return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
}
