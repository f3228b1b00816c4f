import { useEffect, useRef, type ReactNode, type RefObject } from 'react';
import { mergeClassNames } from '../../lib/classNames';
import { useSettingsStore } from '../../settings/store';
import { Card, CardAction, CardContent, CardDescription, CardHeader, CardTitle } from '../display/Card';

export const SETTINGS_HIGHLIGHT_MS = 2400;

const HIGHLIGHT_CLASSES = 'ring-2 ring-primary bg-primary/5';

/**
 * A row or section picked from the settings search: it scrolls into the
 * middle of the view on the next frame and glows until the highlight is
 * cleared 2.4 s later. Leaving earlier cancels both.
 */
function useSettingsHighlight(label: ReactNode, ref: RefObject<HTMLElement | null>): boolean {
  const highlight = useSettingsStore((s) => s.settingsHighlight);
  const active = typeof label === 'string' && highlight !== null && highlight !== '' && label === highlight;
  useEffect(() => {
    if (!active) return;
    const frame = requestAnimationFrame(() => {
      ref.current?.scrollIntoView({ behavior: 'smooth', block: 'center' });
    });
    const timer = setTimeout(() => {
      useSettingsStore.getState().setSettingsHighlight(null);
    }, SETTINGS_HIGHLIGHT_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [active, ref]);
  return active;
}

export interface SettingsRowProps {
  label: ReactNode;
  description?: ReactNode;
  control?: ReactNode;
  icon?: ReactNode;
  /** On narrow screens the control goes below the text, full width. */
  stack?: boolean;
  className?: string;
}

export function SettingsRow({ label, description, control, icon, stack = false, className }: SettingsRowProps) {
  const ref = useRef<HTMLDivElement>(null);
  const highlighted = useSettingsHighlight(label, ref);
  return (
    <div
      ref={ref}
      data-slot="settings-row"
      data-highlighted={highlighted || undefined}
      className={mergeClassNames(
        'flex gap-3 rounded-lg px-3 py-3 transition-colors print:hidden',
        stack ? 'flex-col sm:flex-row sm:items-center' : 'items-center',
        highlighted && HIGHLIGHT_CLASSES,
        className,
      )}
    >
      <div className="flex min-w-0 flex-1 items-center gap-3">
        {icon ? (
          <div className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-muted text-muted-foreground [&_svg]:size-4">{icon}</div>
        ) : null}
        <div className="min-w-0">
          <div className="text-sm font-medium">{label}</div>
          {description ? <div className="text-xs text-muted-foreground">{description}</div> : null}
        </div>
      </div>
      {control !== undefined ? (
        <div data-slot="settings-row-control" className={mergeClassNames('shrink-0', stack && 'w-full sm:w-auto')}>
          {control}
        </div>
      ) : null}
    </div>
  );
}

export interface SettingsSectionProps {
  title: ReactNode;
  icon?: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  children?: ReactNode;
  /** No padding around the content (rows bring their own). */
  flush?: boolean;
  className?: string;
}

export function SettingsSection({ title, icon, description, action, children, flush = false, className }: SettingsSectionProps) {
  const ref = useRef<HTMLDivElement>(null);
  const highlighted = useSettingsHighlight(title, ref);
  return (
    <Card
      ref={ref}
      data-slot="settings-section"
      data-highlighted={highlighted || undefined}
      className={mergeClassNames('transition-colors', highlighted && HIGHLIGHT_CLASSES, className)}
    >
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          {icon ? <span className="text-muted-foreground [&_svg]:size-4">{icon}</span> : null}
          {title}
        </CardTitle>
        {description ? <CardDescription>{description}</CardDescription> : null}
        {action ? <CardAction>{action}</CardAction> : null}
      </CardHeader>
      <CardContent className={mergeClassNames(flush && 'px-0 group-data-[size=sm]/card:px-0')}>{children}</CardContent>
    </Card>
  );
}
