/**
 * The wide layout's change between screens, keyed by the screen id: the new
 * screen's panel fades in from opacity 0 and 99 % scale while the leaving
 * screen, kept drawn over the panel as a still copy (see leavingPage.ts),
 * fades to opacity 0 and 101 % scale; both over 0.18 s with the standard
 * easing, and the copy is taken away when its fade ends. A change of sub-tab
 * within one screen has no transition.
 *
 * The page itself is never mounted twice: the page host keeps one page, and
 * the leaving one is a picture. That picture must be taken in the commit that
 * replaces the page, before the old page leaves the document, which only a
 * class component's `getSnapshotBeforeUpdate` can do; both fades start in
 * the same commit, before the next frame is drawn.
 *
 * Nothing moves, and no copy is made, for a user who prefers reduced motion,
 * on the first screen, or where the panel cannot animate (jsdom).
 */
import { Component, type RefObject } from 'react';
import { REDUCED_MOTION_QUERY } from '../lib/mediaQuery';
import { copyLeavingPage, type LeavingCopy } from './leavingPage';

export const PAGE_TRANSITION_MS = 180;
export const PAGE_TRANSITION_EASING = 'cubic-bezier(0.4, 0, 0.2, 1)';

interface Props {
  /** The screen the panel shows; null on a full-page path, which changes without a transition. */
  screenId: string | null;
  panel: RefObject<HTMLElement | null>;
}

/** A change to animate; `copy` is null where the leaving page could not be copied (it then simply goes). */
interface Change {
  copy: LeavingCopy | null;
}

function reducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(REDUCED_MOTION_QUERY).matches;
}

/** Draws nothing itself; placed beside the panel it animates, in the layout that re-renders with the address. */
export class ScreenTransition extends Component<Props> {
  private running: Animation[] = [];

  override getSnapshotBeforeUpdate(prev: Readonly<Props>): Change | null {
    const panel = this.props.panel.current;
    const { screenId } = this.props;
    if (prev.screenId === null || screenId === null || prev.screenId === screenId) return null;
    if (!panel || typeof panel.animate !== 'function' || reducedMotion()) return null;
    return { copy: copyLeavingPage(panel) };
  }

  override componentDidUpdate(_prev: Readonly<Props>, _state: unknown, change: Change | null): void {
    const panel = this.props.panel.current;
    if (!change || !panel) return;
    // A change made while the last one still runs ends the last one where it stands.
    this.stop();
    const timing = { duration: PAGE_TRANSITION_MS, easing: PAGE_TRANSITION_EASING };
    if (change.copy) {
      const host = change.copy.show();
      const leave = host.animate(
        [
          { opacity: 1, transform: 'scale(1)' },
          { opacity: 0, transform: 'scale(1.01)' },
        ],
        { ...timing, fill: 'forwards' },
      );
      const remove = () => {
        host.remove();
      };
      leave.addEventListener('finish', remove);
      leave.addEventListener('cancel', remove);
      this.running.push(leave);
    }
    this.running.push(
      panel.animate(
        [
          { opacity: 0, transform: 'scale(0.99)' },
          { opacity: 1, transform: 'scale(1)' },
        ],
        timing,
      ),
    );
  }

  override componentWillUnmount(): void {
    this.stop();
  }

  override render(): null {
    return null;
  }

  private stop(): void {
    for (const animation of this.running.splice(0)) animation.cancel();
  }
}
