export const manufacturing = {
  tabs: {
    recipes: 'Recipes',
    productions: 'Productions',
  },
};
