/**
 * The assistant's own window (320 × 460, transparent): the character, its
 * chat button, the speech bubble with the answer as it streams, the
 * full-window answer view, and the panel with the status line, the
 * suggested questions and the input with Send or Stop.
 *
 * The page reads the business's figures through the database and the
 * business settings store's refresh only: it starts nothing of the main
 * window (no boot, no settings start, no prune). The conversation and the
 * character's timers are chat.ts; nothing outlives a reload.
 */
import { ExpandIcon, SendIcon, SquareIcon, XIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { invoke, listen } from '../../host';
import { translate, useI18n } from '../../i18n';
import { setCurrencySymbolSource } from '../../lib/money';
import { en } from '../../messages';
import { AssistantMarkdown } from '../AssistantMarkdown';
import { createIvraChat, SUGGESTIONS, type IvraChat, type IvraDeps } from '../chat';
import { buildAssistantPrompt } from '../prompt';
import { CHARACTER_HEIGHT, CHARACTER_WIDTH, IVRA_STYLES, IvraCharacter } from './IvraCharacter';

const FOCUS_DELAY_MS = 50;
const QUIET = 'rounded-full p-1 text-slate-500 hover:bg-slate-100';
const ROUND = 'flex size-8 shrink-0 items-center justify-center rounded-full text-white';

/** A button showing only an icon: its label is its tooltip and its accessible name. */
function IconAction({
  action,
  label,
  className,
  disabled,
  onClick,
  children,
}: {
  action: string;
  label: string;
  className: string;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button type="button" data-ivra-action={action} title={label} aria-label={label} disabled={disabled} className={className} onClick={onClick}>
      {children}
    </button>
  );
}

/** The window's real connections: the host, the business's figures, the current language's texts. */
export function ivraDeps(): IvraDeps {
  return {
    invoke,
    listen,
    buildPrompt: async (question, intentText) => {
      // The business's settings as they are now (its currency symbol goes into the figures).
      await useBusinessSettingsStore.getState().refresh();
      return buildAssistantPrompt(question, { intentText });
    },
    text: (key) => translate(key),
  };
}

/** The page and body show through: only the character, bubble and panel are seen. */
function useTransparentPage(): void {
  useEffect(() => {
    const targets = [document.documentElement, document.body];
    for (const el of targets) el.style.setProperty('background', 'transparent', 'important');
    return () => {
      for (const el of targets) el.style.removeProperty('background');
    };
  }, []);
}

function useChat(deps?: IvraDeps): IvraChat {
  const chat = useMemo(() => createIvraChat(deps ?? ivraDeps()), [deps]);
  useEffect(() => {
    chat.start();
    return () => { chat.dispose(); };
  }, [chat]);
  return chat;
}

export function IvraWindow({ deps }: { deps?: IvraDeps }) {
  const { t, dir } = useI18n();
  const chat = useChat(deps);
  const s = useStore(chat.store);
  const symbol = useBusinessSettingsStore((b) => b.currencySymbol).trim() || 'Rs';
  const inputRef = useRef<HTMLInputElement>(null);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const asleep = s.emotion === 'sleeping';
  useTransparentPage();

  useEffect(() => {
    // Amounts in the figures carry the business's own symbol.
    setCurrencySymbolSource(() => useBusinessSettingsStore.getState().currencySymbol);
    useBusinessSettingsStore
      .getState()
      .refresh()
      .catch((err: unknown) => {
        console.warn('[ivra] the business settings could not be read:', err);
      });
  }, []);

  useEffect(() => {
    const wake = () => { chat.activity(); };
    window.addEventListener('mousemove', wake);
    window.addEventListener('keydown', wake);
    return () => {
      window.removeEventListener('mousemove', wake);
      window.removeEventListener('keydown', wake);
    };
  }, [chat]);

  useEffect(() => {
    if (!s.panelOpen) return;
    const timer = setTimeout(() => inputRef.current?.focus(), FOCUS_DELAY_MS);
    return () => { clearTimeout(timer); };
  }, [s.panelOpen]);

  // The newest words stay in view while they arrive.
  useEffect(() => {
    const el = bubbleRef.current;
    if (el && s.busy) el.scrollTop = el.scrollHeight;
  }, [s.shownAnswer, s.busy]);

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void chat.send();
    } else if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && chat.browseHistory(e.key)) {
      e.preventDefault();
    }
  };

  const dragWindow = () => {
    invoke('plugin:window|start_dragging').catch(() => undefined);
  };

  const bubbleVisible = s.shownAnswer !== '' && s.panelOpen && !asleep && !s.expanded;
  const canSend = s.input.trim() !== '';
  const showSuggestions = !s.busy && s.input === '';

  return (
    <div
      dir={dir}
      data-ivra-window
      data-ivra-busy={s.busy ? 'true' : 'false'}
      className="relative h-screen w-screen overflow-hidden bg-transparent text-slate-800 select-none"
    >
      <style>{IVRA_STYLES}</style>
      {s.shownAnswer !== '' ? (
        <div
          data-ivra-bubble
          data-visible={bubbleVisible ? 'true' : 'false'}
          className={`absolute top-2 left-1/2 z-10 w-[260px] -translate-x-1/2 rounded-2xl border border-sky-100 bg-white/95 p-2 text-[13px] shadow-lg ${bubbleVisible ? '' : 'invisible'}`}
        >
          <div className="flex justify-end">
            <IconAction action="expand" label={t('ivra.expand')} className={QUIET} onClick={() => { chat.setExpanded(true); }}>
              <ExpandIcon className="size-3.5" />
            </IconAction>
          </div>
          <div ref={bubbleRef} dir="auto" className="max-h-[150px] overflow-y-auto px-1 select-text" data-ivra-answer>
            <AssistantMarkdown text={s.shownAnswer} symbol={symbol} />
            {s.busy ? (
              <span data-ivra-cursor className="ms-0.5 inline-block h-3.5 w-1.5 translate-y-0.5 bg-sky-500" />
            ) : null}
          </div>
        </div>
      ) : null}

      <div className="absolute top-[138px] left-1/2 -translate-x-1/2" style={{ width: CHARACTER_WIDTH, height: CHARACTER_HEIGHT }}>
        <IvraCharacter
          emotion={s.emotion}
          blinking={s.blinking}
          effect={s.effect}
          gaze={s.gaze}
          busy={s.busy}
          onDragStart={dragWindow}
          onPointerEnter={() => { chat.activity(); }}
        />
      </div>

      {!asleep ? (
        <button
          type="button"
          data-ivra-action="chat"
          data-ivra-unseen={s.unseen && !s.panelOpen ? 'true' : undefined}
          title={t(s.panelOpen ? 'ivra.closeChat' : 'ivra.openChat')}
          aria-label={t(s.panelOpen ? 'ivra.closeChat' : 'ivra.openChat')}
          aria-expanded={s.panelOpen}
          className="absolute end-5 top-[300px] z-10 flex size-10 items-center justify-center rounded-full bg-sky-500 text-white shadow-md hover:bg-sky-600"
          onClick={() => { chat.togglePanel(); }}
        >
          <span data-ivra-dots data-fast={s.busy ? '' : undefined} className="flex gap-0.5">
            {[0, 1, 2].map((i) => (
              <span key={i} className="block size-1.5 rounded-full bg-white" style={{ animationDelay: `${i * 0.18}s` }} />
            ))}
          </span>
          {s.unseen && !s.panelOpen ? <span className="absolute -end-0.5 -top-0.5 size-3 rounded-full border-2 border-white bg-rose-500" /> : null}
        </button>
      ) : null}

      {s.panelOpen ? (
        <div data-ivra-panel className="absolute inset-x-2 bottom-2 z-20 flex flex-col gap-1.5 rounded-2xl border border-sky-100 bg-white/95 p-2 shadow-lg">
          <div data-ivra-status={s.status} className="truncate px-1 text-xs text-slate-500">
            {t(`ivra.${s.status}`)}
          </div>
          {showSuggestions ? (
            <div className="flex gap-1 overflow-x-auto pb-0.5" data-ivra-suggestions>
              {SUGGESTIONS.map(([label, question]) => (
                <button
                  key={label}
                  type="button"
                  data-ivra-suggestion={label}
                  className="shrink-0 rounded-full border border-sky-200 bg-sky-50 px-2 py-0.5 text-xs whitespace-nowrap text-sky-800 hover:bg-sky-100"
                  onClick={() => void chat.send({ text: t(`ivra.suggestions.${question}`), intentText: en.ivra.suggestions[question] })}
                >
                  {t(`ivra.suggestions.${label}`)}
                </button>
              ))}
            </div>
          ) : null}
          <div className="flex items-center gap-1.5">
            <input
              ref={inputRef}
              data-ivra-input
              dir="auto"
              value={s.input}
              disabled={s.busy}
              placeholder={t('ivra.placeholder')}
              className="h-8 min-w-0 flex-1 rounded-full border border-slate-200 bg-white px-3 text-sm outline-none select-text focus:border-sky-400 disabled:opacity-60"
              onChange={(e) => { chat.setInput(e.target.value); }}
              onKeyDown={onKeyDown}
              onFocus={() => { chat.inputFocus(true); }}
              onBlur={() => { chat.inputFocus(false); }}
            />
            {s.busy ? (
              <IconAction action="stop" label={t('ivra.stop')} className={`${ROUND} bg-rose-500 hover:bg-rose-600`} onClick={() => { chat.stop(); }}>
                <SquareIcon className="size-3.5 fill-current" />
              </IconAction>
            ) : (
              <IconAction
                action="send"
                label={t('ivra.send')}
                disabled={!canSend}
                className={`${ROUND} bg-sky-500 hover:bg-sky-600 disabled:opacity-40`}
                onClick={() => void chat.send()}
              >
                <SendIcon className="size-3.5 rtl:-scale-x-100" />
              </IconAction>
            )}
          </div>
        </div>
      ) : null}

      {s.expanded ? (
        <div data-ivra-expanded className="absolute inset-3 z-30 flex flex-col rounded-2xl border border-sky-100 bg-white p-3 shadow-xl">
          <div className="mb-2 flex items-center justify-between gap-2">
            <h2 className="text-sm font-semibold">{t('ivra.responseTitle')}</h2>
            <IconAction action="close-expanded" label={t('ivra.close')} className={QUIET} onClick={() => { chat.setExpanded(false); }}>
              <XIcon className="size-4" />
            </IconAction>
          </div>
          <div dir="auto" className="min-h-0 flex-1 overflow-y-auto text-[13px] select-text">
            <AssistantMarkdown text={s.shownAnswer} symbol={symbol} />
          </div>
        </div>
      ) : null}
    </div>
  );
}
