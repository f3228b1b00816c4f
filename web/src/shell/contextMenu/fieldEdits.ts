/**
 * Edits the context menu makes in text fields, done as typing would: the
 * value goes through the field's own setter and an "input" event bubbles,
 * so bound form state sees the change.
 */

const TEXT_TYPES = new Set(['text', 'search', 'url', 'tel', 'password', 'email', 'number', '']);

export type TextField = HTMLInputElement | HTMLTextAreaElement;

export function asTextField(target: EventTarget | null): TextField | null {
  if (target instanceof HTMLTextAreaElement) return target.disabled ? null : target;
  if (target instanceof HTMLInputElement) {
    const type = (target.getAttribute('type') ?? '').toLowerCase();
    return TEXT_TYPES.has(type) && !target.disabled ? target : null;
  }
  return null;
}

/** email and number fields have no selection interface: their whole value counts. */
function selectionOf(field: TextField): [number, number] {
  try {
    const start = field.selectionStart;
    const end = field.selectionEnd;
    if (start !== null && end !== null) return [start, end];
  } catch {
    // the type has no selection
  }
  return [0, field.value.length];
}

export function selectedText(field: TextField): string {
  const [start, end] = selectionOf(field);
  return field.value.slice(start, end);
}

export function isPassword(field: TextField): boolean {
  return field instanceof HTMLInputElement && field.type === 'password';
}

export function isWritable(field: TextField): boolean {
  return !field.readOnly && !field.disabled;
}

function setNativeValue(field: TextField, value: string): void {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  // The prototype's own setter: a framework's override on the element would swallow the change.
  // Taken off the prototype on purpose and called on the field below.
  // eslint-disable-next-line @typescript-eslint/unbound-method
  const setValue = Object.getOwnPropertyDescriptor(proto, 'value')?.set;
  if (setValue) setValue.call(field, value);
  else field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

/** What a paste may put into this field. */
export function cleanPastedText(field: TextField, text: string): string {
  if (field instanceof HTMLInputElement && field.type === 'number') return text.replace(/[^0-9.-]/g, '');
  if (field instanceof HTMLInputElement) return text.replace(/\s*[\r\n]+\s*/g, ' ');
  return text;
}

/** Replaces the selection with text (cut off at the field's maximum length), caret after it. */
export function insertText(field: TextField, text: string): void {
  const [start, end] = selectionOf(field);
  const before = field.value.slice(0, start);
  const after = field.value.slice(end);
  let inserted = text;
  const max = field.maxLength;
  if (max >= 0) inserted = inserted.slice(0, Math.max(0, max - before.length - after.length));
  setNativeValue(field, before + inserted + after);
  try {
    const caret = before.length + inserted.length;
    field.setSelectionRange(caret, caret);
  } catch {
    // no caret to place on this field type
  }
}

export async function cutSelection(field: TextField): Promise<void> {
  const text = selectedText(field);
  await navigator.clipboard.writeText(text);
  insertText(field, '');
}

export async function pasteInto(field: TextField): Promise<void> {
  let text: string;
  try {
    text = await navigator.clipboard.readText();
  } catch (err) {
    console.warn('[context menu] clipboard read refused:', err);
    return;
  }
  insertText(field, cleanPastedText(field, text));
}
