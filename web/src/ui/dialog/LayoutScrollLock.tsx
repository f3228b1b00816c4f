import { useEffect, useState } from 'react';
import { RemoveScrollBar } from 'react-remove-scroll-bar';

/**
 * The app's layout is the window's height and never scrolls the body, so while it is shown the body is held, for
 * good, as a modal's scroll lock holds it. Each dialog, menu and list opened over the layout takes that same lock,
 * whose style sheet is added with its first taker and taken away with its last: kept in place here, it is no longer
 * added at each opening and taken away at each closing, either of which has the browser work out every element's
 * style anew before the dialog is drawn. Taken once the layout has been drawn, so that the lock measures the body
 * without a scroll bar the page before may have had.
 */
export function LayoutScrollLock() {
  const [placed, setPlaced] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      setPlaced(true);
    });
    return () => {
      cancelAnimationFrame(frame);
    };
  }, []);
  return placed ? <RemoveScrollBar /> : null;
}
