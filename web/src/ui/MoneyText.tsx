import type { ComponentProps } from 'react';
import { mergeClassNames } from '../lib/classNames';
import { currencySymbol, splitMoney } from '../lib/money';

export interface MoneyTextProps extends Omit<ComponentProps<'span'>, 'children'> {
  value: unknown;
  withSymbol?: boolean;
}

/** An amount in the monospace font; the symbol, dimmed, stands before the signed amount ("Rs -1,234"). */
export function MoneyText({ value, withSymbol = true, className, ...props }: MoneyTextProps) {
  const { sign, num } = splitMoney(value);
  const symbol = withSymbol ? currencySymbol() : '';
  return (
    <span className={mergeClassNames('font-mono tabular-nums', className)} {...props}>
      {symbol ? <span className="me-0.5 font-semibold tracking-tight text-muted-foreground/70">{symbol}</span> : null}
      {sign}
      {num}
    </span>
  );
}
