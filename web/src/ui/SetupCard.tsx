/**
 * The frame of the screens before sign-in: the mark and product name over
 * one centred card, in the reading direction of the language.
 */
import type { ReactNode } from 'react';
import { useI18n } from '../i18n';
import { mergeClassNames } from '../lib/classNames';
import { ProductMark } from './ProductMark';

export interface SetupCardProps {
  subtitle?: string;
  children: ReactNode;
  wide?: boolean;
  [data: `data-${string}`]: string | undefined;
}

export function SetupCard({ subtitle, children, wide = false, ...data }: SetupCardProps) {
  const { t, dir } = useI18n();
  return (
    <main dir={dir} className="flex min-h-screen flex-col items-center justify-center bg-muted/50 p-4" {...data}>
      <div
        className={mergeClassNames(
          'flex w-full flex-col items-center gap-5 rounded-2xl border border-border bg-background p-6 shadow-sm sm:p-8',
          wide ? 'max-w-3xl' : 'max-w-md',
        )}
      >
        <div className="flex flex-col items-center gap-2 text-center">
          <ProductMark className="size-14" />
          <h1 className="text-2xl font-bold tracking-tight">{t('auth.appName')}</h1>
          {subtitle && <p className="text-sm text-muted-foreground">{subtitle}</p>}
        </div>
        {children}
      </div>
    </main>
  );
}
