// accountbook (being built).
namespace qirn {}
