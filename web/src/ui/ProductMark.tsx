import { useI18n } from '../i18n';

/** The product's mark, for the frame, the set-up screens and printed documents. */
export function ProductMark({ className, ...data }: { className?: string } & Record<`data-${string}`, true>) {
  const { t } = useI18n();
  return (
    <svg viewBox="0 0 96 96" className={className} role="img" aria-label={t('layout.logoAlt')} {...data}>
      <rect width="96" height="96" rx="22" fill="#0f172a" />
      <path d="M30 66 L56 24 Q66 22 68 30 L44 70 Z" fill="#f8fafc" />
      <circle cx="34" cy="70" r="4" fill="#38bdf8" />
    </svg>
  );
}
