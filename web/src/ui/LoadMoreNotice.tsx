/**
 * The line under a list that holds only the first rows of its date range:
 * how many show of how many, and a button that loads the next page.
 */
import { Button } from './Button';

export interface LoadMoreTexts {
  showing: string;
  of: string;
  suffix: string;
  loadMore: string;
  loadingMore: string;
}

export function LoadMoreNotice({ shown, total, loading, texts, onLoadMore }: { shown: number; total: number; loading: boolean; texts: LoadMoreTexts; onLoadMore: () => void }) {
  if (total <= shown) return null;
  return (
    <p className="flex flex-wrap items-center gap-2 text-sm" role="status">
      {texts.showing}
      {shown}
      {texts.of}
      {total}
      {texts.suffix}
      <Button size="sm" variant="outline" disabled={loading} onClick={onLoadMore}>
        {loading ? texts.loadingMore : texts.loadMore}
      </Button>
    </p>
  );
}
