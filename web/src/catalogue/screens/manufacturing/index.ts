/** The manufacturing section: recipes, production runs and their reversal. */
export { MANUFACTURING_TABS, ManufacturingLayout, manufacturingTabOf, type ManufacturingTab } from './ManufacturingLayout';
export { RecipesPage } from './RecipesPage';
export { ProductionsPage, runState, type RunState } from './ProductionsPage';
export { RecipeDialog } from './RecipeDialog';
export { ProduceDialog } from './ProduceDialog';
export { ReverseProductionDialog } from './ReverseProductionDialog';
